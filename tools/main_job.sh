#!/usr/bin/env bash
# The main job on a simulated instrument, end to end: connect and show the
# instrument, plan, start a recorder deployment now, let it record, stop it,
# list and download the file with CRC-checked blocks, convert it to ASCII and
# show the result.
#
# One simulated instrument serves every step, so it runs in the background on
# a pseudo-terminal reached through a link in the work folder, with its clock
# sped up; it is ended when the job ends, however it ends.
#
# Environment: RD_BIN (programs, default build/bin), RD_MAIN_JOB_DIR (work
# folder, default out/main_job), RD_SIM_SPEED_UP (default 900: the plan's
# 900 s measurement interval passes in a second), RD_RECORD_SECONDS (default 15).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${RD_BIN:-$root/build/bin}
work=${RD_MAIN_JOB_DIR:-$root/out/main_job}
speed_up=${RD_SIM_SPEED_UP:-900}
record_seconds=${RD_RECORD_SECONDS:-15}
baud=115200
name=DEMO01

step() { printf '\n== %s\n' "$*"; }

rm -rf "$work"
mkdir -p "$work"
# The deployment log goes beside the plan: a copy in the work folder keeps the
# repository's sample untouched.
plan=$work/sample.dep
cp "$root/data/sample.dep" "$plan"
cd "$work"

"$bin/riverdesk-sim" --baud "$baud" --speed-up "$speed_up" --link "$work/port" >"$work/sim.log" 2>&1 &
sim_pid=$!
end_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}
trap end_sim EXIT

# The simulator makes the link once its pseudo-terminal is ready.
for _ in $(seq 1 100); do
    [ -e "$work/port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
    sleep 0.1
done
[ -e "$work/port" ] || { echo "The simulated instrument did not start." >&2; exit 1; }

cli=("$bin/riverdesk-cli" --port "$work/port" --baud "$baud" --high-baud "$baud"
    --settings "$work/settings.ini" --quiet)

step "1. The instrument (simulated, $(readlink "$work/port"), sped up ${speed_up}x)"
"${cli[@]}" info

step "2. The plan: data/sample.dep"
"$bin/riverdesk-cli" plan --dep "$plan"

step "3. Start a recorder deployment now"
"${cli[@]}" --yes deploy --dep "$plan" --name "$name" --start now

step "4. Recording for $record_seconds s"
for ((s = record_seconds; s > 0; s -= 5)); do
    printf '  %3d s left\n' "$s"
    sleep $((s < 5 ? s : 5))
done

step "5. Stop the deployment"
"${cli[@]}" --yes stop

step "6. The recorder's files"
"${cli[@]}" list

# The recorder was empty: the deployment is its first file, entry 0.
step "7. Download the deployment's file (entry 0) with CRC-checked blocks"
"${cli[@]}" --yes download 0 -o "$work/$name.qrv"

step "8. Convert to ASCII"
"$bin/riverdesk-cli" --quiet convert "$work/$name.qrv" --folder "$work"

step "9. Result"
echo "Files in $work:"
ls -l "$work" | tail -n +2 | sed 's/^/  /'
echo
echo "First lines of $work/$name.dat:"
head -n 5 "$work/$name.dat"
