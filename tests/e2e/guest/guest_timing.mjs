// A phone's browser is heard in time with the computer's own output: headless Chromium joins
// the application model's party as a guest and plays into its own sink of the host's private
// sound server, beside the model's local output on the same bus; the host plays a click train
// into the capture and records the bus, whose clock is the system's. With CLOCKS=2 the capture
// is a null sink of its own, fed in blocks of one size, whose clock runs steadily some 280 ppm
// fast against the bus's (the rounding of a null sink's clock): the local output follows the
// capture through the engine's rate correction, and the guest must hold the capture's rate
// against its own output's. The clicks the local output plays reach the guest,
// the guest's median offset from the local output is within ±3 ms, the page holds its output's
// rate within 30 ppm (the guests' sinks and the page's clock both keep the system's clock here,
// so the true rate is 0), and the recorded offset drifts by 20 µs a second at most (a guest that
// follows its output only as far as its latency filter lets it drifts by the clocks' whole
// difference, or by what the filter leaves of it; one whose rate estimate leans with its
// timestamps, by 30 to 150 µs a second). A guest that plays its own static delay or counts its
// output latency twice is off by 40 ms or more; one on the middle of its output's timestamps,
// by several ms.
//
// Twice during the train the browser's audio service is held still for 60 ms, as a loaded
// machine holds it now and then: the click playing then comes late, and the guest is back in
// time by the next one, half a second later. So no more than two clicks in a row are more than
// 5 ms from the median where the local output was on its own (a stall's click, and the next
// when the stall falls just before it); a guest that slews back at a few ms a second stays out
// for seconds. A stall takes the audio due while the output was held: the guest jumps back
// onto the timeline, 20 to 40 ms on, and a click due in that gap is not heard (about one stall
// in eight), so each stall may lose one click and no other click may be lost.
//
// Now and then the browser's output moves by some 6 to 22 ms with no stall (seen on
// PulseAudio: the recording shows the move, and so do the output's timestamps). The page follows
// a move of 8 ms or more within a second or two where the render position moved with it, and
// smaller ones once the timestamps' means have stood still there for 3 s (sooner, and it would
// follow the ramps PulseAudio's timestamps run after a start), so the guest is off for up to
// 4 s: in a train in which the page made such a move (its `departures`), a run of up to
// `LONGEST_OFF_AFTER_MOVE` clicks may be off; in one in which the
// page took back a stall that was none (its `comebacks`: timestamps that rose by 10 ms for half
// a second with no stall and came back, which it can tell only once they are back), a run of up
// to `LONGEST_OFF_AFTER_COMEBACK`. The train starts
// once the page knows its output's rate (some 20 to 40 s after it starts playing); runs are
// counted from the guest's first click in time, within a second of the start.
//
// On a failure the page's output history (its output clock's offset, what the timestamps
// said and the output's rate, a quarter second a line) is logged; every run logs the page's
// clock against the computer's, both the system's monotonic clock, beside what the clock sync
// made of it.
//
// Run inside the browser's network namespace by run_guest_e2e.sh:
//   node guest_timing.mjs SERVER_ADDRESS PORT PEERS_DIR HOST_COMMAND...
// HOST_COMMAND starts guest_timing_host (in the server's namespace). The environment can set
//   CLICKS    the length of the click train (two a second; default 24)
//   CLOCKS    1 or 2: the capture on the bus's clock or on one of its own (the host reads it)
//   GUESTS    1 or 2 browsers joined as guests, each measured (default 1)
//   PLATFORM  the browsers' user agent: linux (their own), mac, windows, ios or android
//   STALLS    how many times the audio service is held still (default 2), STALL_MS how long (60)
//   TRAINS    how many trains are measured at most before the test fails (default 2)
//   HISTORY   1: the page's output history is logged before the first train and after a train
//             in time too
// Exits 0 when every guest was in time, 1 otherwise.

import { Browser, Host, log, sleep, waitFor } from "./browser_driver.mjs";

const [address, port, , ...hostCommand] = process.argv.slice(2);
const origin = `http://${address}:${port}`;
const clicks = Number(process.env.CLICKS ?? 24);
const guests = Math.min(2, Math.max(1, Number(process.env.GUESTS ?? 1)));
const stalls = Number(process.env.STALLS ?? 2);
const stallMs = Number(process.env.STALL_MS ?? 60);
const platform = process.env.PLATFORM ?? "linux";
const BOUND_MS = 5;
// The guest's median offset from the local output, and how fast that offset may move: a guest
// that does not hold the computer's rate drifts by the difference of the clocks (a few hundred
// µs a second between two sound cards).
const MEDIAN_MS = 3;
// The recorded drift is the median slope between clicks 2 s apart with no step of 1 ms between
// them, so the browser's output moving by 1 to 5 ms now and then after a stall (its timestamps
// showing it only in part) and the page following it are steps, left out; the slopes left show
// the rate the page holds and the clicks' own wander of a few tenths of a ms over seconds: -20
// to +6 µs/s in the trains of 10 runs. Nor does the page read its rate within a few ppm in its
// first minutes: the means of PulseAudio's timestamps wander by up to a ms over tens of seconds
// while its client library settles (a recorder reads the rig's bus within 2 ppm of the system's
// clock), and the render position, the page's other witness of it, is rough; the rate it played
// at stood between -0.1 and +21 ppm at the trains of 10 runs. The rate checked is the one the
// page plays at (the estimate it trusts, whose error bound may still be wider than the 15 ppm
// the train waits for on a busy machine); a page that plays at none, or at one tens of ppm off,
// fails.
const RATE_PPM = 30;
const DRIFT_US_PER_SEC = 20;
// Clicks in a row off the median: back within a second of a stall, within five after the
// output moved without one (3 s standing still, a second of slewing back, a second of margin),
// and within two after a stall the page took back (the timestamps' half second up, the half
// second its window holds them, the step back, and a margin).
const LONGEST_OFF = 2;
const LONGEST_OFF_AFTER_MOVE = 10;
const LONGEST_OFF_AFTER_COMEBACK = 4;
// The train starts after the clock sync and the rate estimate have settled: at most this many
// clicks (a second) before the guest first plays one in time.
const RUN_IN_ALLOWED = 2;
// Each stall may take the click due while it held the output (see above); no other.
const LOST_ALLOWED = stalls;
// A loaded machine can now and then move a guest's output in a way its timestamps never show
// (seen once in eight runs on a busy two-core machine, each train with two stalls; on this
// shared machine, when others build, its output stalls every few seconds). On PulseAudio the
// browser's output also moves by 1 to 5 ms now and then in the seconds after a stall, which its
// timestamps show only in part; and before its first stall the page may stand a few
// ms off, its timestamps' sawtooth then lying otherwise about the output. So the test measures
// another train when one was off, and a page that is off fails every one. TRAINS sets how many
// trains at most (the benchmark measures one).
const trains = Math.max(1, Number(process.env.TRAINS ?? 2));

const USER_AGENTS = {
  linux: null,
  mac: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36",
  windows: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36",
  ios: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1",
  android: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Mobile Safari/537.36",
};

function parseFields(line) {
  return Object.fromEntries(
    line
      .split(" ")
      .slice(1)
      .map((field) => field.split("="))
      .map(([key, value]) => [key, Number(value)]),
  );
}

// A browser of its own for each guest, playing into its own sink; added to `joined` at once, so
// that it is closed whatever happens.
async function joinGuest(joined, host, server, sink, name) {
  const userAgent = USER_AGENTS[platform];
  if (userAgent === undefined) throw new Error(`unknown PLATFORM ${platform}`);
  const browser = new Browser({
    env: { PULSE_SERVER: server, PULSE_SINK: sink },
    args: userAgent ? [`--user-agent=${userAgent}`] : [],
  });
  const guest = { browser, tab: null, name };
  joined.push(guest);
  const tab = await browser.open(`${origin}/join`);
  const clientId = await tab.eval("window.ondrelGuest.clientId");
  await tab.join(name);
  await host.saw(`status ${clientId} playing`, 0, 20000);
  await tab.waitPhase("playing");
  await waitFor("the player's clock sync", () => tab.eval("!!window.ondrelGuest.timeSync?.synced"));
  // The page's output knows where its audio is heard once the output's timestamps run.
  await waitFor("the page's output", () => tab.eval("window.ondrelGuest.output?.offsetMs != null"));
  guest.tab = tab;
}

// Holds every guest's audio service still `stalls` times, spread over the click train.
async function stallDuring(joined, trainMs) {
  const services = joined.map(({ browser }) => [browser, browser.processes("audio.mojom.AudioService")]);
  for (const [, pids] of services) {
    if (pids.length === 0) throw new Error("the browser's audio service was not found");
  }
  for (let k = 0; k < stalls; ++k) {
    await sleep(trainMs / (stalls + 1));
    const pageMs = await joined[0].tab.eval("Math.round(performance.now())");
    log(`holding the guests' audio for ${stallMs} ms (the first page's clock at ${pageMs} ms)`);
    await Promise.all(services.map(([browser, pids]) => browser.stall(pids, stallMs)));
  }
}

// One click train, measured: the problems found (none when every guest was in time).
async function measureTrain(host, joined) {
  const moveCounts = () =>
    Promise.all(
      joined.map(({ tab }) =>
        tab.eval(
          "[ondrelGuest.output?.departures ?? 0, ondrelGuest.output?.comebacks ?? 0, ondrelGuest.output?.latencyRises ?? 0]",
        ),
      ),
    );
  const movesBefore = await moveCounts();
  const mark = host.mark();
  host.tell(`measure ${clicks} ${guests}`);
  if (stalls > 0) await stallDuring(joined, clicks * 500);
  const results = await waitFor(
    "the host's measurement",
    () => {
      const lines = host.lines.slice(mark);
      const failed = lines.find((l) => l.startsWith("failed "));
      if (failed) return [failed];
      const timing = lines.filter((l) => /^timing\d? /.test(l));
      return timing.length === guests ? timing : null;
    },
    clicks * 500 + 30000,
  );
  for (const { tab, name } of joined) {
    log(`${name}: ${await tab.eval("JSON.stringify(window.ondrelGuest.output)")}`);
    // The page's clock against the computer's, both the system's monotonic clock: the best of
    // a few reads bracketed by this process's own.
    let best = null;
    for (let k = 0; k < 30; ++k) {
      const before = process.hrtime.bigint();
      const page = await tab.eval("performance.now()");
      const after = process.hrtime.bigint();
      const rtt = Number(after - before) / 1000;
      const offset = Number((before + after) / 2n) / 1000 - page * 1000;
      if (best === null || rtt < best.rtt) best = { rtt, offset };
    }
    const sync = await tab.eval("window.ondrelGuest.output?.syncOffsetUs");
    const behind = `${best.offset.toFixed(0)} µs (±${(best.rtt / 2).toFixed(0)})`;
    log(`${name}: the page's clock is ${behind} behind the computer's; its sync says ${Math.round(sync)}`);
  }
  if (results[0].startsWith("failed ")) throw new Error(results[0]);
  const movesAfter = await moveCounts();
  const rates = await Promise.all(
    joined.map(({ tab }) => tab.eval("window.ondrelGuest.output?.ratePpm ?? null")),
  );
  const problems = [];
  results.forEach((line, g) => {
    const result = parseFields(line);
    const who = joined[g].name;
    // The local output, the reference, stumbles on a loaded machine too (one click in eight
    // at most); that is not the guests'.
    if (result.clicks < (clicks * 7) / 8 || result.clicks > clicks) {
      problems.push(`the local output played ${result.clicks} of ${clicks} clicks`);
    }
    if (result.lost > LOST_ALLOWED) problems.push(`${who} lost ${result.lost} of ${clicks} clicks`);
    log(`${who}: ${result.offset.toFixed(2)} ms from the local output (p95 ${result.p95.toFixed(2)} ms, drift ${result.drift.toFixed(1)} µs/s, ${result.outliers} clicks off by more than ${BOUND_MS} ms, ${result.longest} in a row, ${result.runin} before the first in time)`);
    if (!(Math.abs(result.offset) <= MEDIAN_MS)) {
      problems.push(`${who} is heard ${result.offset.toFixed(2)} ms off the local output (bound ±${MEDIAN_MS})`);
    }
    if (rates[g] === null) {
      problems.push(`${who} has no estimate of its output's rate`);
    } else if (!(Math.abs(rates[g]) <= RATE_PPM)) {
      problems.push(`${who} reads its output's rate as ${rates[g]} ppm where it is 0 (bound ±${RATE_PPM})`);
    }
    if (Number.isNaN(result.drift)) {
      problems.push(`${who}'s drift is unknown: no two clicks 2 s apart without a step of 1 ms between them`);
    } else if (!(Math.abs(result.drift) <= DRIFT_US_PER_SEC)) {
      problems.push(`${who} drifts ${result.drift.toFixed(1)} µs/s from the local output (bound ±${DRIFT_US_PER_SEC})`);
    }
    if (result.runin > RUN_IN_ALLOWED) {
      problems.push(`${who} took ${result.runin} clicks to come in time (at most ${RUN_IN_ALLOWED})`);
    }
    const moves = movesAfter[g][0] - movesBefore[g][0];
    const comebacks = movesAfter[g][1] - movesBefore[g][1];
    const latencyRises = movesAfter[g][2] - movesBefore[g][2];
    const longestAllowed =
      moves > 0 ? LONGEST_OFF_AFTER_MOVE : comebacks > 0 ? LONGEST_OFF_AFTER_COMEBACK : LONGEST_OFF;
    if (moves > 0) log(`${who}: followed ${moves} move(s) of its output without a stall`);
    if (comebacks > 0) log(`${who}: took back ${comebacks} stall(s) whose timestamps came back`);
    if (latencyRises > 0) log(`${who}: left ${latencyRises} move(s) of its timestamps that its output did not share`);
    if (result.longest > longestAllowed) {
      problems.push(`${who} was off for ${result.longest} clicks in a row (at most ${longestAllowed}): it did not come back in time`);
    }
  });
  return problems;
}

// What the page's output clock did, for finding why a train failed.
async function logHistories(joined) {
  for (const { tab, name } of joined) {
    if (!tab) continue;
    const history = await tab
      .eval("JSON.stringify(window.ondrelGuest.outputHistory)")
      .catch(() => null);
    log(`${name}'s output history: ${history}`);
  }
}

async function main() {
  const host = new Host(hostCommand);
  await host.saw(`listening ${port}`, 0, 30000);
  const pulseLine = host.lines.find((line) => line.startsWith("pulse "));
  const [, server, ...sinks] = pulseLine.split(" ");
  const joined = [];
  let passed = false;
  let trainsOff = 0;
  try {
    for (let g = 0; g < guests; ++g) {
      await joinGuest(joined, host, server, sinks[g], g === 0 ? "Timer" : `Timer ${g + 1}`);
    }
    // The measurement starts once each guest's page has found its output's rate against its
    // own clock within 15 ppm (its error bound), some 20 to 40 s after it starts playing: until
    // then it plays at a rougher estimate, and the output's timestamps are still settling. A
    // busy machine that stalls the output every few seconds keeps the bound wider (and every
    // stall puts the guest back onto its timestamps): after 80 s the train starts all the same.
    for (const { tab, name } of joined) {
      const ready = () => tab.eval("window.ondrelGuest.output?.rateReady === true");
      await waitFor(`${name}'s output rate`, ready, 80000).catch(() => log(`${name}: no rate yet`));
    }
    for (const { tab, name } of joined) {
      log(`${name} (${platform}): ${await tab.eval("JSON.stringify(window.ondrelGuest.output)")}`);
    }
    if (process.env.HISTORY === "1") await logHistories(joined);
    for (let train = 1; train <= trains && !passed; ++train) {
      const problems = await measureTrain(host, joined);
      if (problems.length === 0) {
        passed = true;
        if (process.env.HISTORY === "1") await logHistories(joined);
      } else {
        trainsOff += 1;
        console.error(`train ${train} of ${trains} off: ${problems.join("; ")}`);
        await logHistories(joined);
      }
    }
    if (!passed) throw new Error(`every train of ${trains} was off (see above)`);
  } catch (error) {
    console.error(`guest timing FAILED: ${error.message}`);
    if (trainsOff === 0) await logHistories(joined);
  }
  for (const { browser } of joined) await browser.close();
  const hostCode = await host.quit();
  if (hostCode !== 0) {
    console.error(`guest timing FAILED: the host exited with ${hostCode}`);
    return 1;
  }
  if (passed) console.log("guest timing: in time with the local output");
  return passed ? 0 : 1;
}

process.exit(await main());
