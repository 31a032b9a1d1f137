# The same work as codecs.kel in CPython: json.loads/json.dumps, or
# csv.reader/csv.writer over the whole text.
import csv
import io
import json
import os
import time

folder = os.environ.get("PAGES_DATA", "/tmp/kel-pages")
codec = os.environ.get("CODEC", "json")
with open(os.path.join(folder, "data." + codec)) as f:
    text = f.read()
if codec == "json":
    start = time.perf_counter()
    value = json.loads(text)
    took_decode = time.perf_counter() - start
    start = time.perf_counter()
    out = json.dumps(value, separators=(",", ":"))
    took_encode = time.perf_counter() - start
    print("records", len(value), "encoded", len(out))
else:
    start = time.perf_counter()
    value = list(csv.reader(io.StringIO(text)))
    took_decode = time.perf_counter() - start
    start = time.perf_counter()
    buffer = io.StringIO()
    csv.writer(buffer, lineterminator="\n").writerows(value)
    out = buffer.getvalue()
    took_encode = time.perf_counter() - start
    print("rows", len(value), "encoded", len(out))
print("time %s-decode %.4f" % (codec, took_decode))
print("time %s-encode %.4f" % (codec, took_encode))
