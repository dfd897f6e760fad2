#!/usr/bin/python3
# Reads a Prometheus text file (its name, or "-" for standard input) with prometheus_client's
# own parser (Debian's python3-prometheus-client) and prints what it found as JSON:
#   {"families": {NAME: {"type": T, "help": H}}, "samples": {"NAME{k=v,...}": VALUE}}
# A file the parser refuses ends it with status 1 and the parser's reason.
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

if sys.argv[1] == "-":
    text = sys.stdin.buffer.read().decode("utf-8")
else:
    text = open(sys.argv[1], encoding="utf-8").read()
families, samples = {}, {}
try:
    for family in text_string_to_metric_families(text):
        families[family.name] = {"type": family.type, "help": family.documentation}
        for s in family.samples:
            labels = ",".join("%s=%s" % kv for kv in sorted(s.labels.items()))
            samples[s.name + ("{%s}" % labels if labels else "")] = s.value
except Exception as e:  # the parser's refusal
    print("unparsable: %r" % e, file=sys.stderr)
    sys.exit(1)
json.dump({"families": families, "samples": samples}, sys.stdout, ensure_ascii=False)
