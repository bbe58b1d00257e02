#!/usr/bin/env bash
# A product's Standalone in a real JACK graph: a private server on the dummy backend, the app
# under the virtual display this runs in, and our probe playing into it and recording from it.
# Every process started here is ended by its id.
set -u
product=$1 standalone=$2 renderer=$3 probe=$4 work=$5
rm -rf "$work" && mkdir -p "$work"
export HOME="$work/home"
mkdir -p "$HOME/.config"
# A server of our own: never a user's, nor another test's.
export JACK_DEFAULT_SERVER="pelloric-test-$product-$$" JACK_NO_START_SERVER=1
settings="$HOME/.config/$product.settings"
source_client=pelloric-source sink_client=pelloric-sink
sample_rate=48000
period=256
client_timeout_ms=5000  # generous: CI machines are busy
start_timeout_s=60
failures=0
started=()

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
stop() { # pid: ends it if still running, and reaps it
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    local pid
    for pid in "${started[@]}"; do stop "$pid"; done
}
trap cleanup EXIT

# Waits until the command succeeds, for at most start_timeout_s.
wait_for() {
    local deadline=$((SECONDS + start_timeout_s))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# The chosen device as JUCE's Standalone stores it: JACK, reading from the probe's source and
# writing to its sink, with the input live (the Standalone mutes it by default).
remember_jack() {
    cat >"$settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="$sink_client" audioInputDeviceName="$source_client"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF
}

# libjack is opened at run time, so the app starts where JACK is not installed.
if readelf -d "$standalone" | grep -q 'NEEDED.*libjack'; then fail "the Standalone links libjack"; fi

# With JACK remembered but no server running, the app still starts and stays up.
remember_jack
"$standalone" >"$work/no-server.log" 2>&1 &
app=$!
started+=("$app")
sleep 2
kill -0 "$app" 2>/dev/null || fail "the Standalone did not stay up without a JACK server"
stop "$app"

jackd --name "$JACK_DEFAULT_SERVER" --no-realtime --sync --timeout "$client_timeout_ms" -d dummy --rate "$sample_rate" --period "$period" \
    --capture 2 --playback 2 >"$work/jackd.log" 2>&1 &
started+=("$!")
wait_for jack_lsp || { fail "the JACK server did not start"; cat "$work/jackd.log"; exit 1; }

"$probe" --renderer "$renderer" --work "$work" --source "$source_client" --sink "$sink_client" >"$work/probe.log" 2>&1 &
probe_pid=$!
started+=("$probe_pid")
wait_for grep -q '^ready' "$work/probe.log" || { fail "the probe did not start"; cat "$work/probe.log"; exit 1; }

remember_jack
"$standalone" >"$work/standalone.log" 2>&1 &
app=$!
started+=("$app")

# The client is named after the product, with two inputs and two outputs. Listed once the probe
# hears it: a JACK client opening while another closes can make the server refuse the first, so
# no listing runs while the app scans for devices.
wait_for grep -q '^heard' "$work/probe.log" || fail "the Standalone was not heard"
ports=$(jack_lsp 2>/dev/null | grep "^$product:" | sort | tr '\n' ' ')
want="$product:in_1 $product:in_2 $product:out_1 $product:out_2 "
[ "$ports" = "$want" ] || fail "jack_lsp shows '$ports', not '$want'"

wait "$probe_pid"
probe_rc=$?
cat "$work/probe.log"
[ $probe_rc -eq 0 ] || fail "the recording is not the effect's output"

# Quitting (as on Ctrl-C) keeps the chosen device for the next run.
kill -INT "$app"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the Standalone did not quit on SIGINT"
stop "$app"
grep -q "deviceType=\"JACK\"" "$settings" && grep -q "audioInputDeviceName=\"$source_client\"" "$settings" \
    || { fail "the settings no longer hold the JACK choice"; cat "$settings"; }

# A first start beside a sound card (an ALSA device of this test's own) while a JACK server runs:
# the app joins the JACK graph, not the card, and keeps that choice.
rm -f "$settings"
cat >"$HOME/.asoundrc" <<'EOF'
pcm.pelloric_test_card {
    type null
    hint {
        show on
        description "test card"
    }
}
EOF
"$standalone" >"$work/first-start.log" 2>&1 &
app=$!
started+=("$app")
# The window opens once the device is open: listing ports only then keeps jack_lsp's own client
# clear of the app's device scan.
wait_for sh -c "xwininfo -root -tree | grep -q '\"$product\"'" || fail "the Standalone's window did not open on a first start"
wait_for sh -c "[ \$(jack_lsp | grep -c '^$product:') -eq 4 ]" \
    || fail "on a first start beside an ALSA device the app is not in the JACK graph: $(jack_lsp 2>&1 | tr '\n' ' ')"
kill -INT "$app"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
stop "$app"
grep -q 'deviceType="JACK"' "$settings" || { fail "the first start's JACK choice was not kept"; cat "$settings"; }

[ $failures -eq 0 ] && echo "$product: JACK ok" && exit 0
cat "$work/standalone.log"
exit 1
