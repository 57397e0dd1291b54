#!/usr/bin/env python3
"""Summarises what the last test run did not fully exercise.

Every GoogleTest program writes its results to <build>/test-reports/<program>.xml
(CTest passes --gtest_output). CTest shows "Skipped" only for a program that
skipped as a whole, so a test skipped inside a program that passed would go
unseen; this report lists every one, grouped by the reason the test gave, and
the tests that ran on a set-up adapted to this machine (a test property named
"adapted", whose value says how).

    skip-report.py <build dir>
"""
import collections
import pathlib
import sys
import xml.etree.ElementTree as ElementTree


def reason_of(skipped):
    # GoogleTest writes "<file>:<line>" and then the test's own message.
    text = (skipped.text or skipped.get("message") or "").strip()
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return " ".join(lines[1:]) if len(lines) > 1 else (lines[0] if lines else "(no reason given)")


def main():
    reports = pathlib.Path(sys.argv[1]) / "test-reports"
    skipped = collections.defaultdict(list)
    adapted = collections.defaultdict(list)
    ran = 0
    for report in sorted(reports.glob("*.xml")):
        program = report.stem
        try:
            root = ElementTree.parse(report).getroot()
        except ElementTree.ParseError:
            skipped["its result file could not be read"].append(program)
            continue
        for case in root.iter("testcase"):
            name = "%s %s.%s" % (program, case.get("classname"), case.get("name"))
            if case.get("status") != "run":
                continue
            ran += 1
            skip = case.find("skipped")
            if skip is not None or case.get("result") == "skipped":
                skipped[reason_of(skip) if skip is not None else "(no reason given)"].append(name)
            for prop in case.iter("property"):
                if prop.get("name") == "adapted":
                    adapted[prop.get("value")].append(name)

    count = sum(len(names) for names in skipped.values())
    print()
    if count == 0:
        print("skip report: none of the %d tests run was skipped" % ran)
    else:
        print("=" * 78)
        print("SKIPPED: %d of the %d tests run did not run to the end here:" % (count, ran))
        for reason, names in sorted(skipped.items()):
            print()
            print("  %d because %s" % (len(names), reason))
            for name in names:
                print("    " + name)
        print("=" * 78)
    for how, names in sorted(adapted.items()):
        programs = sorted({name.split(" ")[0] for name in names})
        print("adapted: %d tests (%s) ran with %s" % (len(names), ", ".join(programs), how))


if __name__ == "__main__":
    main()
