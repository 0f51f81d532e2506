#!/bin/sh
# Installs the build into a scratch prefix and runs the README's worked
# example with the installed programs only: convert a CSV file, run qen on
# it, look at the report; then the batch runner over two jobs. Also renders
# every manual page and fails on any warning of the formatter.
# Usage: install_check.sh <build directory> <source directory>
set -eu
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "install_check: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in qen qen-convert qen-report qen-batch; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  page="$prefix/share/man/man1/$program.1"
  [ -s "$page" ] || fail "the manual page $program.1 is not installed"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$program.1: $warnings"
    groff -man -Tascii -P-cbou "$page" 2>/dev/null | grep -q "^NAME" ||
      fail "$program.1 has no NAME section"
  fi
done

# The worked example, in a directory of its own, with nothing but the
# installed programs on the PATH.
work="$prefix/work"
mkdir "$work"
cp "$source/examples/iris.csv" "$source/examples/qen.cfg" "$work/"
cd "$work"
PATH="$prefix/bin:/usr/bin:/bin"
export PATH
unset QEN QEN_REPORT 2>/dev/null || true
qen-convert --class class iris.csv iris.txt 2>convert.err ||
  fail "qen-convert failed: $(cat convert.err)"
qen iris.txt iris-result.txt >console.txt ||
  fail "qen failed: $(cat console.txt)"
# The converted file holds the bundled iris.txt's attributes and examples:
# the evaluation gives the same result file, up to the head's file names.
mkdir bundled
cp "$source/examples/iris.txt" qen.cfg bundled/
(cd bundled && qen iris.txt iris-result.txt >/dev/null 2>warnings.txt) ||
  fail "qen failed on examples/iris.txt"
# The bundled example stands in a fair order: no warning of classes in
# sorted order (or of anything else).
[ ! -s bundled/warnings.txt ] ||
  fail "qen warns on examples/iris.txt: $(cat bundled/warnings.txt)"
tail -n +6 bundled/iris-result.txt >bundled/body
tail -n +6 iris-result.txt | cmp -s - bundled/body ||
  fail "qen gives other results on the converted iris.csv"
qen-report --config qen.cfg iris-result.txt >report.txt ||
  fail "qen-report failed"
for learner in QEN1 QEN2 QEN3 QEN4; do
  grep -q "^$learner .*10-fold cross validation" report.txt ||
    fail "the report has no row for $learner: $(cat report.txt)"
done

if command -v parallel >/dev/null 2>&1; then
  printf 'iris.txt qen.cfg\niris.txt qen.cfg\n' >jobs.txt
  qen-batch -o batch jobs.txt >batch.txt 2>batch.err ||
    fail "qen-batch failed: $(cat batch.err)"
  tail -n +6 iris-result.txt >body
  for name in iris-qen iris-qen-2; do
    tail -n +6 "batch/$name.txt" | cmp -s - body ||
      fail "qen-batch collected other results in $name.txt"
  done
  [ "$(grep -c '^' batch.txt)" -gt 8 ] || fail "qen-batch printed no report"
fi
echo "install_check: ok"
