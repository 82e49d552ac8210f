#!/usr/bin/env bash
# durable-saves.sh BIN ROOT
# A PDF said to be saved outlives a power cut. Traced by strace: a print, a gathered print
# ("CollectJobs" 2) and a print to "OutputFile" flush each PDF before the rename that names
# it and its folder after; each printing program flushes its job file and the job's folder
# before it hands the job over; no job file is deleted before the PDF made of it is flushed
# under its name, and the job's folder is flushed after it goes, so that a made job does not
# come back to be made again; and the registry, which records where a job's PDF goes and the
# list of kept jobs, is flushed before each PDF's rename and after each job's removal. The
# PDF the command-line converter writes, and the settings file the removal of the product
# exports, are put in place alike. Skipped (exit code 77) where strace is missing or may not
# trace.
set -eu
bin=$1 root=$2
. "$(dirname "$0")/fresh-root.sh"
fail_showing 'printdemo*.log'

command -v strace >/dev/null 2>&1 || { echo "durable-saves: strace is not installed" >&2; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "durable-saves: strace may not trace here" >&2; exit 77; }
command -v python3 >/dev/null 2>&1 || fail "python3, which reads the traces, is not installed"

setup_fresh_root
# The setup started a dispatcher; the first print starts the one that is traced.
stop_dispatcher
wait_for "the end of the setup's dispatcher" none_running
traces="$root/traces"
mkdir -p "$traces" "$root/named"
calls=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat
# traced NAME COMMAND...: runs the command and every process it starts under strace, with
# the path behind each descriptor. The leak checker cannot work under a tracer; the other
# tests check for leaks.
traced() {
  name=$1
  shift
  ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" strace -f -y -qq -e trace=$calls -o "$traces/$name" "$@"
}
print() {
  traced "$1" "$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-$1.log" 2>&1 ||
    fail "printing $1 failed: $(cat "$root/printdemo-$1.log")"
}
whole_pdfs() { find "$out" -name '*.pdf' -exec tail -c 64 {} \; 2>/dev/null | grep -c '%%EOF' || true; }
whole_pdfs_at_least() { [ "$(whole_pdfs)" -ge "$1" ]; }

"$bin/printer-settings" "$printer" ShowDlg 2 PdfAction 0
# The first print starts the dispatcher, traced as its child for as long as it runs.
traced dispatcher "$bin/printdemo" --printer "$printer" --pages 1 >"$root/printdemo-1.log" 2>&1 &
tracer=$!
wait_for "the first PDF" whole_pdfs_at_least 1

"$bin/printer-settings" "$printer" CollectJobs 2
print 2
print 3
wait_for "the gathered PDF" whole_pdfs_at_least 2

"$bin/printer-settings" "$printer" CollectJobs 1 OutputFile "$root/named/named.pdf"
print 4
wait_for "the PDF of OutputFile" test -s "$root/named/named.pdf"

# The job files go once their PDFs are in place.
left() { find "$root/drive_c" -type f -exec sh -c 'head -c 4 "$1" | grep -q VANE && echo "$1"' _ {} \;; }
no_jobs_left() { [ -z "$(left)" ]; }
wait_for "the end of the job files" no_jobs_left
stop_dispatcher
wait "$tracer" || fail "the first print, which started the dispatcher, failed: $(cat "$root/printdemo-1.log")"

"$bin/vtsample" --pages 1 "$root/sample.vane" >"$root/vtsample.log" 2>&1 ||
  fail "the sample job could not be written: $(cat "$root/vtsample.log")"
traced vt2pdf "$bin/vt2pdf" -o "$root/named/converted.pdf" "$root/sample.vane" >"$root/vt2pdf.log" 2>&1 ||
  fail "vt2pdf failed: $(cat "$root/vt2pdf.log")"
# The removal exports the settings to a file that each entry written renames into place.
traced uninstall "$bin/orvinst2" /uninstall /quiet >"$root/uninstall.log" 2>&1 ||
  fail "the removal failed: $(cat "$root/uninstall.log")"

python3 - "$traces" "$out" "$root/named" <<'EOF'
import os, re, sys

folder_of = os.path.dirname
traces, autosave, named = sys.argv[1], sys.argv[2], sys.argv[3]
call = re.compile(r'^(\d+)\s+(?:<\.\.\. (\w+) resumed>|(\w+)\()(.*)$')
path = re.compile(r'<([^<>]*)>')
# A name, after the folder descriptor it is relative to where there is one (renameat2(3</a/b>, "c", ...)).
named_at = re.compile(r'(?:\d+<([^<>]*)>,\s*)?"((?:[^"\\]|\\.)*)"')

def unquote(text):
    return re.sub(r'\\(x[0-9a-f]{2}|[0-7]{1,3}|.)',
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == 'x'
                  else chr(int(m.group(1), 8)) if m.group(1)[0].isdigit() else m.group(1), text)

def read(name):
    """The completed calls of a trace, in order, each as (thread, call, paths, result)."""
    events, pending = [], {}
    with open(os.path.join(traces, name), encoding='utf-8', errors='replace') as lines:
        for line in lines:
            m = call.match(line.rstrip('\n'))
            if not m:
                continue
            tid, resumed, started, rest = m.group(1), m.group(2), m.group(3), m.group(4)
            if started and rest.endswith('<unfinished ...>'):
                pending[tid] = (started, rest)
                continue
            if resumed:
                started, head = pending.pop(tid, (resumed, ''))
                rest = head + rest
            result = rest.rsplit('= ', 1)[-1].split()[0] if '= ' in rest else '?'
            args = rest.rsplit('= ', 1)[0]
            if started in ('fsync', 'fdatasync'):
                found = path.search(args)
                paths = [unquote(found.group(1))] if found else []
            else:
                paths = [os.path.join(unquote(folder), unquote(name)) if folder else unquote(name)
                         for folder, name in named_at.findall(args)]
            events.append((tid, started, paths, result))
    return events

def is_log_flush(event):
    return event[1] in ('fdatasync', 'fsync') and event[2] and event[2][0].endswith('/registry.db-wal')

problems = []
jobs = {}  # job file -> the print that handed it over
for name in ('dispatcher', '2', '3', '4'):
    events = read(name)
    for tid, what, paths, result in events:
        # The job files lie in the temporary folder; the PDFs' working files beside the PDFs.
        if what == 'fdatasync' and result == '0' and paths and '/Temp/~OR' in paths[0]:
            jobs.setdefault(paths[0], name)

# Every job handed over was flushed, and its folder after it, in the program that printed it.
for name in ('dispatcher', '2', '3', '4'):
    events = read(name)
    by_thread = {}
    for e in events:
        by_thread.setdefault(e[0], []).append(e)
    for thread in by_thread.values():
        for i, (tid, what, paths, result) in enumerate(thread):
            if what == 'fdatasync' and paths and paths[0] in jobs and jobs[paths[0]] == name:
                after = thread[i + 1] if i + 1 < len(thread) else None
                if not after or after[1] != 'fsync' or after[2] != [folder_of(paths[0])]:
                    problems.append(f'print {name}: the job {paths[0]} was flushed, but not its folder after it ({after})')
if len(jobs) != 4:
    problems.append(f'{len(jobs)} job files flushed at their hand-over, 4 expected: {sorted(jobs)}')

def threads(events):
    by_thread = {}
    for index, e in enumerate(events):
        by_thread.setdefault(e[0], []).append((index, e))
    return by_thread

def placed(events, wanted, recorded):
    """Every rename in the trace that `wanted` picks: its file flushed just before, its
    folder just after, and where `recorded` picks it, the registry flushed before the file.
    The (position in the trace, target) of each flushed in place, in order."""
    durable = []
    for thread in threads(events).values():
        for i, (index, (tid, what, paths, result)) in enumerate(thread):
            if not what.startswith('rename') or result != '0' or len(paths) != 2 or not wanted(*paths):
                continue
            source, target = paths
            before = thread[i - 1][1] if i > 0 else None
            after = thread[i + 1][1] if i + 1 < len(thread) else None
            if not before or before[1] not in ('fdatasync', 'fsync') or before[2] != [source]:
                problems.append(f'the rename of {source} to {target} was not preceded by a flush of the file: {before}')
            record = thread[i - 2][1] if i > 1 else None
            if recorded(target) and (not record or not is_log_flush(record)):
                problems.append(f'the rename of {source} to {target} came without the registry flushed before: {record}')
            if not after or after[1] != 'fsync' or after[2] != [folder_of(target)]:
                problems.append(f'the rename of {source} to {target} was not followed by a flush of its folder: {after}')
            else:
                durable.append((thread[i + 1][0], target))
    return sorted(durable)

# Every rename that names a PDF or a job; where the PDF goes is recorded for its jobs, and on
# the disk, before the rename.
events = read('dispatcher')
by_thread = threads(events)
is_pdf = lambda target: target.lower().endswith('.pdf')
durable = placed(events, lambda source, target: is_pdf(target) or source in jobs or target in jobs, is_pdf)
pdfs = [p for _, p in durable]
expected = 3
if len(pdfs) != expected or not pdfs[-1].startswith(named + '/'):
    problems.append(f'the PDFs flushed in place: {pdfs}; {expected} expected, the last in {named}')

# No job file goes before the PDF made of it is flushed in place: the first print's job
# before the first PDF, the gathered ones before the second, the last before the third.
made_by = {'dispatcher': 1, '2': 2, '3': 2, '4': 3}
for index, (tid, what, paths, result) in enumerate(events):
    if what.startswith('unlink') and result == '0' and paths and paths[-1] in jobs:
        needed = made_by[jobs[paths[-1]]]
        done = [p for at, p in durable if at < index]
        if len(done) < needed:
            problems.append(f'the job {paths[-1]} of print {jobs[paths[-1]]} went after {len(done)} PDFs were '
                            f'flushed in place, before its own')
# A job's deletion, and its removal from the list of kept jobs, are on the disk when made:
# after the job goes the thread flushes its folder, then the registry, before anything else.
for thread in by_thread.values():
    for i, (index, (tid, what, paths, result)) in enumerate(thread):
        if what.startswith('unlink') and result == '0' and paths and paths[-1] in jobs:
            following = [e for _, e in thread[i + 1:] if e[1] in ('fdatasync', 'fsync')][:2]
            if not following or following[0][1] != 'fsync' or following[0][2] != [folder_of(paths[-1])]:
                problems.append(f'the job {paths[-1]} went without its folder flushed after: {following[:1]}')
            elif len(following) < 2 or not is_log_flush(following[1]):
                problems.append(f'the job {paths[-1]} went without its removal from the list flushed: {following}')
gone = {paths[-1] for _, what, paths, result in events if what.startswith('unlink') and result == '0' and paths}
for job in jobs:
    if job not in gone:
        problems.append(f'the dispatcher did not delete the job {job}')
# The command-line converter's PDF, and each entry of the settings file that the removal
# exports, flushed before the rename that names it and its folder after.
converted = [p for _, p in placed(read('vt2pdf'), lambda source, target: is_pdf(target), lambda target: False)]
if converted != [os.path.join(named, 'converted.pdf')]:
    problems.append(f'the PDFs vt2pdf flushed in place: {converted}; {named}/converted.pdf expected')
is_settings = lambda target: target.lower().endswith('.ini')
exported = placed(read('uninstall'), lambda source, target: is_settings(target), lambda target: False)
renamed = [e for e in read('uninstall') if e[1].startswith('rename') and e[3] == '0' and len(e[2]) == 2 and
           is_settings(e[2][1])]
if not renamed or len(exported) != len(renamed):
    problems.append(f'the removal renamed the settings file into place {len(renamed)} times, '
                    f'{len(exported)} of them flushed')
for p in problems:
    print('durable-saves:', p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
