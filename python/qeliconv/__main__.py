# SPDX-License-Identifier: MIT
"""python3 -m qeliconv tree SRC DST -f FROM -t TO [options]: a whole tree converted on a Dask
cluster (qeliconv.tree, docs/bulk.md). Exit status 0 when every file converted, 1 when any
failed or the options are refused, 64 for a command line that cannot be parsed, 130 after
Ctrl-C."""

import argparse
import sys

USAGE_STATUS = 64  # as the qeliconv command (EX_USAGE)


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        sys.stderr.write(f"qeliconv: {message}\n")
        sys.exit(USAGE_STATUS)


def _parser():
    top = _Parser(prog="python3 -m qeliconv",
                  description="qeliconv's Python tools; `tree` converts whole trees of files.")
    commands = top.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    p = commands.add_parser(
        "tree", help="convert every file of a tree into a mirrored tree, on Dask",
        description="Converts every file below SRC from FROM to TO into the same place below "
        "DST, on a Dask cluster (one worker process per core unless --scheduler names one), "
        "each file as the qeliconv command converts it. A manifest records every file; a "
        "rerun converts only what is not converted yet or changed since.")
    p.add_argument("source", metavar="SRC", help="the folder to convert")
    p.add_argument("target", metavar="DST", help="the folder to write (made as needed)")
    p.add_argument("-f", "--from-code", dest="from_", metavar="NAME", default="utf-8",
                   help="character set of the files")
    p.add_argument("-t", "--to-code", dest="to", metavar="NAME", default="utf-8",
                   help="character set to write; NAME//IGNORE is -c, NAME//TRANSLIT "
                   "transliterates")
    p.add_argument("-c", dest="skip", action="store_true",
                   help="drop characters that cannot be converted")
    p.add_argument("--replace", metavar="TEXT",
                   help="write TEXT (default '?') in their place instead (--replace=TEXT)")
    p.add_argument("--unicode-subst", metavar="FORMAT",
                   help="write a character TO lacks as FORMAT with its value")
    p.add_argument("--byte-subst", metavar="FORMAT",
                   help="write each invalid input byte as FORMAT")
    p.add_argument("--ebcdic-nl", action="store_true", help="EBCDIC lines end in NL (0x15)")
    p.add_argument("--remove-signature", action="store_true",
                   help="drop a byte-order mark that starts a file")
    p.add_argument("--add-signature", action="store_true",
                   help="start each output with TO's byte-order mark")
    p.add_argument("-s", "--silent", action="store_true",
                   help="no message for each file that fails (the manifest has them)")
    p.add_argument("--manifest", metavar="FILE",
                   help="the manifest (default: DST/.qeliconv-manifest.jsonl)")
    p.add_argument("--files-from", metavar="FILE",
                   help="convert only the paths FILE lists, one a line, relative to SRC "
                   "('-': standard input)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run on the Dask cluster of this scheduler instead of a local one")
    p.add_argument("--workers", type=int, metavar="N",
                   help="worker processes of the local cluster (default: one per core)")
    progress = p.add_mutually_exclusive_group()
    progress.add_argument("--progress", action="store_true", default=None,
                          help="draw the progress line (default: on a terminal)")
    progress.add_argument("--no-progress", dest="progress", action="store_false")
    return top


def _argv(argv):
    # --replace takes its text only as --replace=TEXT, as the command's getopt has it, so that
    # `--replace SRC DST` does not take SRC for the text.
    return ["--replace=?" if a == "--replace" else a for a in argv]


def _paths(name):
    f = sys.stdin if name == "-" else open(name, encoding="utf-8", errors="surrogateescape")
    with f:
        return [line.rstrip("\n") for line in f if line.strip()]


def main(argv=None):
    args = _parser().parse_args(_argv(sys.argv[1:] if argv is None else argv))
    if args.command != "tree":
        _parser().error("a command is needed: tree")
    if args.workers is not None and args.workers < 1:
        _parser().error("--workers: N must be 1 or more")
    from . import tree
    try:
        paths = _paths(args.files_from) if args.files_from else None
        summary = tree.convert_tree(
            args.source, args.target, args.from_, args.to, paths=paths, manifest=args.manifest,
            scheduler=args.scheduler, workers=args.workers, skip=args.skip,
            replace=args.replace, unicode_subst=args.unicode_subst, byte_subst=args.byte_subst,
            ebcdic_nl=args.ebcdic_nl, remove_signature=args.remove_signature,
            add_signature=args.add_signature, progress=args.progress,
            messages=not args.silent)
    except (tree.SettingsError, ValueError) as e:
        sys.stderr.write(f"{e}\n")
        return 1
    except (OSError, RuntimeError) as e:
        sys.stderr.write(f"qeliconv: {e}\n")
        return 1
    except KeyboardInterrupt:
        sys.stderr.write("qeliconv: interrupted; the same command resumes the run\n")
        return 130
    sys.stderr.write(f"{summary}\n")
    return 0 if summary.ok else 1


if __name__ == "__main__":
    sys.exit(main())
