#!/usr/bin/env python3
"""Writes the Debian package's copyright file: Velmo's own notice, then one section
for each Python package of the engine that the package ships, with the licence its
metadata declares and where its licence text (with its copyright notice) is installed.

    write_copyright.py ENGINE_SITE INSTALLED_SITE YEAR OUT

ENGINE_SITE is the folder the packages were installed into at packaging time,
INSTALLED_SITE the folder they are installed as on the user's machine."""

import email.parser
import pathlib
import re
import sys

HEADER = """Velmo

Copyright (c) {year} the Velmo developers.
No licence for Velmo itself is stated in its source tree yet.

Velmo runs the Demucs engine on Debian's Python, torch and torchaudio, which
come with their own Debian packages. The engine's pure-Python packages (and
lameenc, its MP3 encoder, as published on the Python Package Index) are shipped
in {installed}; each is listed below with its own licence.
Licences shared by many packages are in /usr/share/common-licenses.
"""


def licence_of(metadata):
    declared = (metadata.get("License") or "").strip()
    if declared and "\n" not in declared and len(declared) < 80:
        return declared
    classifiers = [c.split("::")[-1].strip() for c in metadata.get_all("Classifier") or []
                   if c.startswith("License ::")]
    return " and ".join(classifiers) or "not declared"


def main():
    site, installed, year, out = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
    sections = [HEADER.format(installed=installed, year=year)]
    for info in sorted(site.glob("*.dist-info"), key=lambda p: p.name.lower()):
        metadata = email.parser.Parser().parsestr((info / "METADATA").read_text())
        licence_files = sorted(p for p in info.rglob("*")
                               if p.is_file() and re.match(r"(?i)^(licen[cs]e|copying|notice)", p.name))
        text = [f"{metadata['Name']} {metadata['Version']}", f"  Licence: {licence_of(metadata)}"]
        for path in licence_files:
            text.append(f"  Licence text: {installed}/{path.relative_to(site)}")
        if not licence_files:
            text.append(f"  Licence text: not shipped with the package; see {metadata.get('Home-page') or 'its project'}")
        sections.append("\n".join(text) + "\n")
    out.write_text("\n".join(sections))


if __name__ == "__main__":
    main()
