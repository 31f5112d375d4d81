"""The downloader listing made with CPython's json module, for comparison with the library.

Reads a downloader answer from the file named first, turns it into the listing the library
writes (loads, one item per record, dumps), writes that listing to the file named second, and
prints the median time of one translation in seconds over the given number of repetitions.
"""
import json
import statistics
import sys
import time


def listing(body):
    value = json.loads(body)["value"]
    records = value if isinstance(value, list) else value["value"]
    items = []
    for r in records:
        link = r.get("downloadUrl", "")
        size = r.get("size", -1)
        items.append({
            "name": r.get("name", r.get("id", "")),
            "path": link,
            "folder": False,
            "size": size,
            "locator": link,
            "id": r.get("id", ""),
        })
    return json.dumps(items, separators=(",", ":"), ensure_ascii=False)


def main():
    answer_file, listing_file, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(answer_file, encoding="utf-8") as f:
        body = f.read()
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        out = listing(body)
        times.append(time.perf_counter() - start)
    with open(listing_file, "w", encoding="utf-8") as f:
        f.write(out)
    print(statistics.median(times))


main()
