"""What every script in packaging/ shares: how it says why it stops, its
usage, and how it runs.  A script imports it after

    sys.dont_write_bytecode = True

so that nothing is written beside it.
"""

import os
import signal
import sys


def name():
    return os.path.basename(sys.argv[0])


class Stop(Exception):
    """Why a script, or the release that imports it, stops."""


def stop(why):
    """Stop with why: run() says it, after the script's name, and exits
    1; the release says it as its refusal."""
    raise Stop(why)


def usage(doc):
    """Print the forms that doc gives, its lines that begin with the
    script's name, and exit 2."""
    forms = [line.strip() for line in doc.splitlines()
             if line.startswith(f"    {name()} ")]
    print("usage: " + "\n       ".join(forms), file=sys.stderr)
    sys.exit(2)


def interrupted(signum, frame):
    raise KeyboardInterrupt(signal.Signals(signum).name)


def run(main, unwritten):
    """Run main(arguments) with SIGTERM and SIGHUP taken as SIGINT, and a
    failure to read or write said in a line, not a traceback; unwritten
    says what an interruption leaves unwritten."""
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)
    try:
        main(sys.argv[1:])
    except Stop as e:
        sys.exit(f"{name()}: {e}")
    except OSError as e:
        sys.exit(f"{name()}: {e.filename + ': ' if e.filename else ''}"
                 f"{e.strerror or e}")
    except KeyboardInterrupt as e:
        print(f"{name()}: interrupted{f' ({e})' if str(e) else ''}; "
              f"{unwritten}", file=sys.stderr)
        sys.exit(130)
