#!/usr/bin/python3
"""Our cold chart render against Mapnik's, on the same box of the same cell.

Draws US4MD81M at 1920 x 1080, 1:20 000 around 38.95 N 76.45 W twice in one
run:

- ours: bench_view's BM_RealCellCold/20000 (the cell converted once, the tile
  cache emptied before every render, the renderer on the benchmark's thread);
- Mapnik's: the same world box in the same ellipsoidal Mercator, the cell read
  through GDAL/OGR (updates applied, soundings split with their depths) with a
  plain style: depth areas and land filled, every other area, line and point
  feature outlined or marked, soundings and point names as texts. The map and
  its data sources are built once; every repetition renders into a new image
  on this thread. Twice: with OGR data sources, which read the cell again at
  every render, and with the same features read once into memory data
  sources, as our renderer holds its converted cell.

The world box comes from chart_render on the converted cell, so both draw the
box our view draws. Prints the medians and our time over Mapnik's (wall and
CPU). Runs with Debian's python3 (/usr/bin/python3), where python3-mapnik
lives: `tools/install-deps.sh --bench` installs it.

  bench/mapnik_compare.py [--build build-rel] [--runs 7] [--keep DIR]

Give a Release build folder holding bench/bench_view,
tools/chart_render/chart_render and tools/enc_convert/enc_convert. --keep
writes both pictures (ours.png, mapnik.png) into DIR.
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from sample_cell import SOURCE, find_cell

WIDTH, HEIGHT, SCALE = 1920, 1080, 20000
CENTER = "38.95,-76.45"
# The chart's ellipsoidal Mercator, true scale at the equator.
MERCATOR = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs"
# Areas filled first, in this order; every other layer follows in the cell's
# order, areas before lines before points.
FILLED = ["DEPARE", "DRGARE", "UNSARE", "LNDARE", "LAKARE", "RIVERS", "BUAARE"]
SKIPPED = {"DSID", "C_AGGR", "C_ASSO", "M_COVR", "M_NPUB", "M_NSYS", "M_QUAL"}


def our_box(build, home, picture):
    """The world box and picture of our view, from chart_render."""
    out = subprocess.run([str(build / "tools" / "chart_render" / "chart_render"), "--home", str(home), "--out",
                          str(picture), "--center", CENTER, "--scale", str(SCALE), "--size", f"{WIDTH}x{HEIGHT}"],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("{"):
            return json.loads(line)["worldBox"]
    sys.exit("mapnik_compare: chart_render printed no world box")


def our_times(build, runs):
    """Median wall and CPU milliseconds of our cold render."""
    out = subprocess.run([str(build / "bench" / "bench_view"), "--benchmark_filter=BM_RealCellCold/20000$",
                          f"--benchmark_repetitions={runs}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    report = json.loads(out)
    walls, cpus = [], []
    for entry in report["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        if entry.get("error_occurred"):
            sys.exit("mapnik_compare: bench_view: " + entry.get("error_message", "failed"))
        factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        walls.append(entry["real_time"] * factor)
        cpus.append(entry["cpu_time"] * factor)
    if not walls:
        sys.exit("mapnik_compare: bench_view ran no cold render")
    return statistics.median(walls), statistics.median(cpus)


def layer_kinds(cell):
    """The cell's layers with the geometry kinds each holds (area, line, point)
    and whether its features carry a name."""
    from osgeo import ogr
    source = ogr.Open(str(cell))
    kinds = {}
    for index in range(source.GetLayerCount()):
        layer = source.GetLayer(index)
        found = set()
        for feature in layer:
            geometry = feature.GetGeometryRef()
            if geometry is None:
                continue
            flat = ogr.GT_Flatten(geometry.GetGeometryType())
            found.add({ogr.wkbPolygon: "area", ogr.wkbMultiPolygon: "area", ogr.wkbLineString: "line",
                       ogr.wkbMultiLineString: "line"}.get(flat, "point"))
        definition = layer.GetLayerDefn()
        named = any(definition.GetFieldDefn(i).GetName() == "OBJNAM" for i in range(definition.GetFieldCount()))
        kinds[layer.GetName()] = (found, named)
    return kinds


def style_xml(name, kinds, named):
    """A plain style: a fill for the filled classes, outlines, point marks and texts."""
    rules = []
    if "area" in kinds:
        fill = ""
        if name == "DEPARE":
            fill = ('<Rule><Filter>[mapnik::geometry_type]=polygon and [DRVAL1] &lt; 5</Filter>'
                    '<PolygonSymbolizer fill="#9fc5e8"/></Rule>'
                    '<Rule><Filter>[mapnik::geometry_type]=polygon and [DRVAL1] &gt;= 5</Filter>'
                    '<PolygonSymbolizer fill="#e8f1fa"/></Rule>')
        elif name in FILLED:
            colour = "#d9c89e" if name in ("LNDARE", "BUAARE") else "#b7d3ec"
            fill = f'<Rule><Filter>[mapnik::geometry_type]=polygon</Filter><PolygonSymbolizer fill="{colour}"/></Rule>'
        rules.append(fill + '<Rule><Filter>[mapnik::geometry_type]=polygon</Filter>'
                     '<LineSymbolizer stroke="#6f6f6f" stroke-width="0.6"/></Rule>')
    if "line" in kinds:
        rules.append('<Rule><Filter>[mapnik::geometry_type]=linestring</Filter>'
                     '<LineSymbolizer stroke="#303030" stroke-width="1"/></Rule>')
    if "point" in kinds:
        if name == "SOUNDG":
            rules.append('<Rule><TextSymbolizer face-name="DejaVu Sans Book" size="10" fill="#404040" '
                         'allow-overlap="false">[DEPTH]</TextSymbolizer></Rule>')
        else:
            label = ('<TextSymbolizer face-name="DejaVu Sans Book" size="10" fill="#000000" dy="8" '
                     'allow-overlap="false">[OBJNAM]</TextSymbolizer>' if named else "")
            rules.append('<Rule><Filter>[mapnik::geometry_type]=point</Filter>'
                         '<MarkersSymbolizer width="6" height="6" fill="#a0207a" stroke="#000000" '
                         'stroke-width="0.5" allow-overlap="true"/>' + label + '</Rule>')
    return f'<Style name="{name}">{"".join(rules)}</Style>'


def map_xml(cell, kinds):
    order = [n for n in FILLED if n in kinds]
    for wanted in ("area", "line", "point"):
        order += [n for n, (k, _) in kinds.items() if n not in order and n not in SKIPPED and k and
                  min(k, key=("area", "line", "point").index) == wanted]
    styles, layers = [], []
    for name in order:
        styles.append(style_xml(name, *kinds[name]))
        layers.append(f'<Layer name="{name}" srs="+proj=longlat +datum=WGS84 +no_defs"><StyleName>{name}</StyleName>'
                      f'<Datasource><Parameter name="type">ogr</Parameter><Parameter name="file">{cell}</Parameter>'
                      f'<Parameter name="layer">{name}</Parameter></Datasource></Layer>')
    return (f'<Map srs="{MERCATOR}" background-color="#ffffff">' + "".join(styles) + "".join(layers) + "</Map>")


def hold_in_memory(m, cell):
    """Gives each layer of the map the features of its class, read once."""
    import mapnik
    from osgeo import ogr
    source = ogr.Open(str(cell))
    context = mapnik.Context()
    for layer in m.layers:
        memory = mapnik.MemoryDatasource()
        for feature in source.GetLayerByName(layer.name):
            if feature.GetGeometryRef() is None:
                continue
            memory.add_feature(mapnik.Feature.from_geojson(feature.ExportToJson(), context))
        layer.datasource = memory


def mapnik_times(cell, box, runs, picture, in_memory):
    """Median wall and CPU milliseconds of Mapnik's render of the box."""
    import mapnik
    mapnik.register_fonts("/usr/share/fonts/truetype/dejavu")
    kinds = layer_kinds(cell)
    m = mapnik.Map(WIDTH, HEIGHT)
    mapnik.load_map_from_string(m, map_xml(cell, kinds))
    if in_memory:
        hold_in_memory(m, cell)
    # Chart metres grow northwards, as Mercator's do: the box is the same.
    m.zoom_to_box(mapnik.Box2d(box[0], min(box[1], box[3]), box[2], max(box[1], box[3])))
    image = mapnik.Image(WIDTH, HEIGHT)
    mapnik.render(m, image)  # warms the data sources' first read
    walls, cpus = [], []
    for _ in range(runs):
        image = mapnik.Image(WIDTH, HEIGHT)
        wall, cpu = time.perf_counter(), time.process_time()
        mapnik.render(m, image)
        walls.append((time.perf_counter() - wall) * 1000)
        cpus.append((time.process_time() - cpu) * 1000)
    if picture:
        image.save(str(picture), "png")
    return statistics.median(walls), statistics.median(cpus)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(SOURCE / "build-rel"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cell")
    parser.add_argument("--keep", help="folder for ours.png and mapnik.png")
    args = parser.parse_args()
    try:
        import mapnik  # noqa: F401
        from osgeo import ogr  # noqa: F401
    except ImportError as missing:
        sys.exit(f"mapnik_compare: {missing}; run tools/install-deps.sh --bench and use /usr/bin/python3")
    build = pathlib.Path(args.build)
    for tool in ("bench/bench_view", "tools/chart_render/chart_render", "tools/enc_convert/enc_convert"):
        if not (build / tool).is_file():
            sys.exit(f"mapnik_compare: {build / tool} is missing; build it first")
    cell = find_cell(args.cell, "mapnik_compare")
    # Soundings one point each, with their depth as an attribute.
    os.environ["OGR_S57_OPTIONS"] = "SPLIT_MULTIPOINT=ON,ADD_SOUNDG_DEPTH=ON,UPDATES=APPLY"
    keep = pathlib.Path(args.keep) if args.keep else None
    if keep:
        keep.mkdir(parents=True, exist_ok=True)
    home = pathlib.Path(tempfile.mkdtemp(prefix="pelorin-mapnik-"))
    try:
        subprocess.run([str(build / "tools" / "enc_convert" / "enc_convert"), str(cell), "--home",
                        str(home)], check=True, stdout=subprocess.DEVNULL)
        ours_png = keep / "ours.png" if keep else home / "ours.png"
        box = our_box(build, home, ours_png)
        print(f"box: {WIDTH}x{HEIGHT} at 1:{SCALE} around {CENTER}, world metres {box}")
        our_wall, our_cpu = our_times(build, args.runs)
        read_wall, read_cpu = mapnik_times(cell, box, args.runs, keep / "mapnik.png" if keep else None, False)
        held_wall, held_cpu = mapnik_times(cell, box, args.runs, None, True)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print(f"ours                             (median of {args.runs}): {our_wall:7.1f} ms wall, {our_cpu:7.1f} ms CPU")
    print(f"Mapnik, reading the cell (OGR)   (median of {args.runs}): {read_wall:7.1f} ms wall, {read_cpu:7.1f} ms CPU")
    print(f"Mapnik, features held in memory  (median of {args.runs}): {held_wall:7.1f} ms wall, {held_cpu:7.1f} ms CPU")
    print(f"ours / Mapnik reading the cell: {our_wall / read_wall:.2f} wall, {our_cpu / read_cpu:.2f} CPU")
    print(f"ours / Mapnik from memory:      {our_wall / held_wall:.2f} wall, {our_cpu / held_cpu:.2f} CPU")


if __name__ == "__main__":
    main()
