# Writes, with Python's zipfile, an archive of 100,001 small entries: more than the format's
# 65,535 of the plain end record, so it carries the ZIP64 end record and locator.
# Usage: make_many_entries.py <archive>
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1] + ".tmp", "w", zipfile.ZIP_STORED) as z:
    for i in range(100001):
        z.writestr(f"f{i:06d}.txt", f"{i}\n" if i % 1000 == 0 else "")
import os
os.replace(sys.argv[1] + ".tmp", sys.argv[1])
