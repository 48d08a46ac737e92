"""Where the benchmark scripts find the real cell US4MD81M."""

import pathlib
import sys

SOURCE = pathlib.Path(__file__).resolve().parent.parent


def find_cell(explicit, tool):
    """The cell's base file: the one named, else the first of ../shared/enc,
    data and tests/data that holds it; ends the script naming the folders."""
    if explicit:
        return pathlib.Path(explicit)
    for folder in (SOURCE.parent / "shared" / "enc" / "US4MD81M", SOURCE / "data" / "US4MD81M",
                   SOURCE / "tests" / "data" / "US4MD81M"):
        if (folder / "US4MD81M.000").is_file():
            return folder / "US4MD81M.000"
    sys.exit(f"{tool}: US4MD81M.000 is in none of ../shared/enc, data or tests/data")
