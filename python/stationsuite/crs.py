"""The coordinate system kept beside a file: a .prj sidecar (the file's name with its extension
replaced by .prj, as mapconv and gridwin write it and GDAL reads it), or the SRS element of
GDAL's .aux.xml beside it, which takes precedence as it does in GDAL."""
import os
import xml.etree.ElementTree as ET

LIMIT = 1 << 20  # a coordinate system is a line of text; a bigger sidecar is not one


def sidecar_name(path):
    """The .prj beside path: its last extension replaced, or .prj added; None for a .prj."""
    path = os.fspath(path)
    cut = max(path.rfind(c) for c in "/\\:")
    dot = path.rfind(".")
    if dot > cut:
        if path[dot + 1:].lower() == "prj":
            return None
        return path[:dot] + ".prj"
    return path + ".prj"


def _read_text(path):
    try:
        if os.path.getsize(path) > LIMIT:
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace").strip() or None
    except OSError:
        return None


def aux_srs(path):
    """The text of the SRS element of path.aux.xml, entities decoded; None without one."""
    try:
        root = ET.parse(os.fspath(path) + ".aux.xml").getroot()
    except (OSError, ET.ParseError):
        return None
    srs = root.find("SRS")
    return srs.text.strip() if srs is not None and srs.text and srs.text.strip() else None


def crs_wkt(path):
    """The WKT of the coordinate system kept beside path, or None."""
    found = aux_srs(path)
    if found:
        return found
    prj = sidecar_name(path)
    return _read_text(prj) if prj else None
