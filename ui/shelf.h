#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/list.h"

namespace Velmar {

class uiShelf;

// The unit the side panels are built of: not a view itself but a small tree
// of views in an embedded pack, a panel type id and a preferred size. Bound to
// at most one shelf, whose model owns it. UI thread only.
class uiBlock {
 public:
  // The block's pack, with a way back to the block; destroying it destroys
  // the block's views.
  class BlockPack : public uiPack {
   public:
    explicit BlockPack(uiBlock* owner) : block(owner) {}
    uiBlock* block;  // not owned
  };

  uiBlock() : pack(this) {}
  virtual ~uiBlock() = default;
  uiBlock(const uiBlock&) = delete;
  uiBlock& operator=(const uiBlock&) = delete;

  // Returns the panel type id; 0 for a plain block.
  virtual int32_t Key() const { return 0; }
  // Returns the extent wanted along x in a horizontal shelf, pixels.
  virtual float Width() const = 0;
  // Returns the extent wanted along y in a vertical shelf, pixels.
  virtual float Height() const = 0;

  BlockPack pack;
  uiShelf* shelf = nullptr;  // set by the shelf model; not owned
  // Which drags lift the block out of its place: 3 both axes, 1 along y only,
  // 2 along x only, 0 none (it can be lifted but never moves).
  int32_t dragDirections = 3;
};

// The blocks of one shelf in display order. Owns them: its destructor deletes
// every block still in it.
class uiShelfModel : public uiListModel {
 public:
  explicit uiShelfModel(uiShelf* owner) : shelf(owner) {}
  ~uiShelfModel() override;

  uint32_t Count() override { return uint32_t(blocks.size()); }
  uiPack* ItemPack(uint32_t index) override;
  // Blocks keep their views while scrolled out.
  void Recycle(uint32_t, uiPack*) override {}
  void ItemSize(uint32_t index, float* width, float* height) override;

  // Returns the index of the first block of that key, -1 when none.
  int32_t IndexOf(int32_t key) const;
  // Appends and binds the block, with the lift handler exactly while the
  // shelf rearranges. False for a null block or a model without shelf.
  bool Append(uiBlock* block);
  // Inserts at index (0 or less: first; at or past the count: last), binding
  // it like Append.
  bool Insert(int32_t index, uiBlock* block);
  // Takes a block bound to this shelf out; the caller owns it afterwards (its
  // shelf field and handlers stay). False when it is not here.
  bool Remove(uiBlock* block);

  std::vector<uiBlock*> blocks;  // owned
  uiShelf* shelf;                // not owned

 private:
  void Bind(uiBlock* block);
};

// A list whose rows are blocks. In rearrange mode a long press lifts a block:
// a placeholder keeps its place, a floating drag view carries it, moving it
// along the shelf reorders it and moving it off sideways takes it away. The
// shelf reports a drop through OnBlockMoved or OnBlockRemoved. UI thread only.
class uiShelf : public uiList {
 public:
  // Keeps a lifted block's place in the list.
  class NullBlock : public uiBlock {
   public:
    float Width() const override { return width; }
    float Height() const override { return height; }
    float width = 0;
    float height = 0;
    bool inModel = false;
  };

  // The floating view that carries a lifted block. Lives in the root's tree
  // (id shelf id + 0x10000), outliving the shelf hidden.
  class DragView : public uiView {
   public:
    ~DragView() override;
    uiShelf* shelf = nullptr;  // not owned; cleared when either goes
  };

  // Makes the model and the placeholder and takes over the list's tick.
  uiShelf();
  // Drops a lifted block as a release would, leaves the drag view in the
  // root hidden, and deletes the model with its blocks.
  ~uiShelf() override;

  // Paged shelves leave rearrange mode and delete the drag view; others
  // enter it, finding the drag view in root by id or making one. Returns false
  // when the view found is not a drag view, or a new one cannot be added:
  // the shelf then stays out of rearrange mode.
  bool ToggleDragView(uiPack* root);
  bool Rearranging() const { return dragView != nullptr; }

  std::function<void(uiBlock*)> OnBlockRemoved;  // the receiver owns the block
  std::function<void(uiBlock*)> OnBlockMoved;

  uiShelfModel* shelfModel() const { return model_; }
  // The handler a block's root group gets for a long press in rearrange mode.
  static uiView::PointHandler LiftHandler(uiBlock* block);

  DragView* dragView = nullptr;  // owned by the root's tree
  uiBlock* draggedBlock = nullptr;
  NullBlock* placeholder;  // owned by the model while in it, else by the shelf
  uint8_t dragAxis = 0;    // 0 not decided, 1 along x, 2 along y
  int32_t placeholderIndex = -1;
  bool crossed = false;
  float savedOffset = 0;

  void LiftBlock(uiBlock* block);
  void DragBlock(const uiDragData& data);
  void DropBlock();

 private:
  static void ShelfTick(uiView* view);
  static void DragViewLayout(uiView* view);
  static void DragViewDraw(uiView* view, Canvas* canvas);
  static void DragViewDrag(uiView* view, unsigned phase, const uiDragData& data);

  bool EnterRearrange(uiPack* root);
  bool LeaveRearrange(uiPack* root);
  uiRoot* DragRoot() const;
  void CaptureDrag(uiRoot* root);
  bool DecideAxis(float dx, float dy);
  void Reorder();
  void MoveAcross();
  void TakePlaceholderOut();
  void PutBackLifted();
  void ResetLift();

  uiShelfModel* model_;  // owned
};

}  // namespace Velmar
