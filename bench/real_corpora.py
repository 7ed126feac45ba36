"""The two corpora of the benches' real text (bench/RealText.h), for the benches that are scripts."""

import os
import subprocess
import sys

CORPORA = ("ascii", "japanese")


def run_for_each_corpus():
    """Without KORIMADO_BENCH_CORPUS, runs this script again once for each corpus (bench/real_text
    reads it), a "# corpus" line before each, so that every figure is printed for both beside its
    peer; returns the worse exit status. None in the runs themselves, which go on to measure."""
    if "KORIMADO_BENCH_CORPUS" in os.environ:
        return None
    corpora = CORPORA
    if os.environ.get("KORIMADO_BENCH_SHORT"):
        # A short run only shows that every figure can be measured: once, on the Japanese corpus
        # where it is installed, keeps the test run's time.
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "manpages-ja"], capture_output=True,
                                   text=True, check=False).stdout
        corpora = ("japanese",) if "install ok installed" in installed else ("ascii",)
    worst = 0
    for corpus in corpora:
        print(f"# corpus {corpus}", flush=True)
        run = subprocess.run([sys.executable, *sys.argv], env={**os.environ, "KORIMADO_BENCH_CORPUS": corpus}, check=False)
        worst = max(worst, run.returncode)
    return worst
