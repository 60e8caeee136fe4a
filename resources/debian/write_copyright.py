#!/usr/bin/env python3
"""Writes the Debian package's copyright file: Velmo's own notice, a section for the
OpenVINO runtime the native engine loads, then one section for each Python package
of the engine that the package ships, with the licence its metadata declares and
where its licence text (with its copyright notice) is installed.

    write_copyright.py ENGINE_SITE INSTALLED_SITE OPENVINO_DIST_INFO INSTALLED_NOTICES YEAR OUT

ENGINE_SITE is the folder the packages were installed into at packaging time,
INSTALLED_SITE the folder they are installed as on the user's machine.
OPENVINO_DIST_INFO is the dist-info folder of the openvino wheel whose libraries the
package ships (in lib/ beside INSTALLED_SITE); its third-party notices
(licenses/licensing/) are installed into INSTALLED_NOTICES."""

import email.parser
import pathlib
import re
import sys

HEADER = """Velmo

Copyright (c) {year} the Velmo developers.

This program is free software: you can redistribute it and/or modify it under
the terms of the GNU General Public License as published by the Free Software
Foundation, either version 3 of the License, or (at your option) any later
version.

This program is distributed in the hope that it will be useful, but WITHOUT ANY
WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A
PARTICULAR PURPOSE. See the GNU General Public License for more details.

You should have received a copy of the GNU General Public License along with
this program. If not, see <https://www.gnu.org/licenses/>.

On Debian systems, the complete text of the GNU General Public License version 3
is in /usr/share/common-licenses/GPL-3.

Velmo links Debian's Qt 6 (LGPL-3), Python (PSF-2.0), FFTW (GPL-2+) and OpenSSL
(Apache-2.0) libraries, runs the Demucs engine on Debian's torch (BSD-3-Clause)
and torchaudio (BSD-2-Clause), and runs Debian's ffmpeg to decode and mix; each
comes with its own Debian package and copyright file.

The OpenVINO runtime of the native engine is shipped in {libs},
and the engine's pure-Python packages (and lameenc, its MP3 encoder, as
published on the Python Package Index) in {installed};
each is listed below with its own licence. Licences shared by many packages are
in /usr/share/common-licenses.
"""


def licence_of(metadata):
    declared = (metadata.get("License-Expression") or metadata.get("License") or "").strip()
    if declared and "\n" not in declared and len(declared) < 80:
        return declared
    classifiers = [c.split("::")[-1].strip() for c in metadata.get_all("Classifier") or []
                   if c.startswith("License ::")]
    return " and ".join(classifiers) or "not declared"


def read_metadata(info):
    return email.parser.Parser().parsestr((info / "METADATA").read_text())


def openvino_section(info, libs, notices):
    metadata = read_metadata(info)
    text = [f"OpenVINO {metadata['Version']}, in {libs}",
            "  The runtime, its CPU plugin and ONNX frontend, and oneTBB, from the openvino",
            "  wheel of the Python Package Index",
            "  Copyright (c) Intel Corporation",
            f"  Licence: {licence_of(metadata)}",
            "  Licence text: /usr/share/common-licenses/Apache-2.0"]
    for path in sorted((info / "licenses" / "licensing").glob("*")):
        text.append(f"  Third-party notices: {notices}/{path.name}")
    return "\n".join(text) + "\n"


def main():
    site, installed = pathlib.Path(sys.argv[1]), sys.argv[2]
    openvino, notices = pathlib.Path(sys.argv[3]), sys.argv[4]
    year, out = sys.argv[5], pathlib.Path(sys.argv[6])
    libs = f"{pathlib.PurePosixPath(installed).parent}/lib"
    sections = [HEADER.format(installed=installed, libs=libs, year=year),
                openvino_section(openvino, libs, notices)]
    for info in sorted(site.glob("*.dist-info"), key=lambda p: p.name.lower()):
        metadata = read_metadata(info)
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
