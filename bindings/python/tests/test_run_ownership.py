"""A run belongs to its call: whatever thread it runs in, it can be
cancelled, Ctrl-C stops it, and the interpreter's exit cancels it and waits
for it before anything it uses is destroyed."""
import os
import signal
import subprocess
import sys
import threading

import pytest

import gsengine
from conftest import INFLUENZA, paired

# Long enough that the run is still going when it is stopped.
LONG = dict(null="permutation", permutations=20000, threads=2)


def in_a_thread(flu, **options):
    outcome = {"ended": threading.Event()}

    def run():
        try:
            outcome["result"] = paired(flu, **LONG, **options)
        except BaseException as e:  # noqa: B036 - the thread's outcome, whatever it is
            outcome["error"] = e
        outcome["ended"].set()

    thread = threading.Thread(target=run)
    thread.start()
    return thread, outcome


def test_a_run_in_another_thread_stops_when_its_cancel_event_is_set(flu):
    cancel = threading.Event()
    thread, outcome = in_a_thread(flu, cancel=cancel)
    threading.Timer(0.5, cancel.set).start()
    thread.join()
    assert isinstance(outcome.get("error"), RuntimeError), outcome
    assert "did not finish" in str(outcome["error"])


class FailingEvent:
    def is_set(self):
        raise ValueError("this event cannot say")


def test_a_cancel_event_that_fails_stops_the_run_instead_of_the_process(flu):
    with pytest.raises(RuntimeError, match="did not finish"):
        paired(flu, cancel=FailingEvent(), **LONG)
    assert gsengine._api._gsengine.live_runs() == 0


def test_ctrl_c_in_the_main_thread_stops_a_run_in_another(flu):
    thread, outcome = in_a_thread(flu)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        thread.join()
    # An interrupted join() may not wait again: the thread says when it ends.
    assert outcome["ended"].wait(300)
    timer.join()
    assert isinstance(outcome.get("error"), KeyboardInterrupt), outcome
    assert gsengine._api._gsengine.live_runs() == 0


EXITING = f"""
import sys, threading, time, warnings
import pandas as pd
import gsengine
warnings.simplefilter("ignore")
folder = {str(INFLUENZA)!r}
expression = pd.read_csv(folder + "/expression.tsv", sep="\\t", index_col=0)
samples = pd.read_csv(folder + "/samples.tsv", sep="\\t")
options = dict(design="paired", class_column="hours", classes=[77, 0], pair_column="subject", **{LONG!r})
thread = threading.Thread(target=gsengine.analyze, args=(expression, samples, folder + "/btm.gmt"),
                          kwargs=options, daemon=True)
thread.start()
while gsengine._api._gsengine.live_runs() == 0 and thread.is_alive():
    time.sleep(0.01)
print("running" if thread.is_alive() else "ended early", flush=True)
"""


def test_the_interpreter_exits_cleanly_while_a_daemon_thread_runs():
    done = subprocess.run([sys.executable, "-c", EXITING], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.stdout.strip() == "running"
    assert "terminate called" not in done.stderr
    assert done.returncode == 0, done.stderr
