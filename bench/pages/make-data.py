# Writes the inputs of codecs.kel / codecs.py into a directory: data.json (an
# array of records) and data.csv (rows of five fields), each about MB
# megabytes (default 100), the same bytes on every run.
#
#     make-data.py DIR [MB]
import os
import sys

folder = sys.argv[1]
target = int(float(sys.argv[2] if len(sys.argv) > 2 else "100") * 1e6)
cities = ["Lyon", "Oslo", "Porto", "Kyoto", "Quito", "Perth", "Cork"]

with open(os.path.join(folder, "data.json"), "w") as out:
    out.write("[")
    size, i = 1, 0
    while size < target:
        record = '%s{"id": %d, "name": "user%d", "city": "%s", "score": %d.%d, "active": %s, "tags": ["t%d", "u%d"]}' % (
            "," if i else "", i, i, cities[i % 7], i % 1000, i % 10, "true" if i % 3 else "false", i % 17, i % 5)
        out.write(record)
        size += len(record)
        i += 1
    out.write("]\n")

with open(os.path.join(folder, "data.csv"), "w") as out:
    size, i = 0, 0
    while size < target:
        row = '%d,user%d,%s,%d.%d,"note %d, seen"\n' % (i, i, cities[i % 7], i % 1000, i % 10, i % 97)
        out.write(row)
        size += len(row)
        i += 1
