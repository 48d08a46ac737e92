/*
 * Gives the shared render values their storage and starting state.
 */
#include "chart/render_context.h"

namespace Velmar {

RectI RenderRect;
RectI RenderRectWide;
int32_t RenderRotation = 0;
RectI RenderWorldBox;
double CellScaleDenominator = 0;
double CellScaleFactor = 1;

}  // namespace Velmar
