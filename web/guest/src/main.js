// The guest page: a phone joins the computer's party under a name and plays the computer's sound
// in time. The Sendspin player does the clock sync and the timed playback; this file
// keeps the guest's standing and shows it.

import { SendspinPlayer } from "@sendspin/sendspin-js";

import { TimedOutput } from "./timed-output.js";
import { loadClientId, loadName, saveName } from "./identity.js";
import { watchSockets } from "./socket-watch.js";
import { IDLE_AFTER_SEC, Phase, SpeakerState } from "./speaker-state.js";

const clientId = loadClientId();
const guestPath = `/guest/${clientId}`;
const state = new SpeakerState();

let player = null;
let output = null; // the player's timed output, once its audio is unlocked
let socket = null; // the player's newest socket, open or still connecting
let helloAtSec = null; // when the current connection's hello arrived
let endedByLoss = false; // the last stop came from giving up on a lost connection
let partyTimer = null;

const $ = (id) => document.getElementById(id);
const ui = {
  name: $("name"),
  join: $("join"),
  leave: $("leave"),
  status: $("status"),
  track: $("track"),
  party: $("party"),
};

const nowSec = () => performance.now() / 1000;

const MESSAGES = {
  [Phase.join]: "Join to play the computer\u2019s sound on this phone, in time with its speakers.",
  [Phase.joining]: "Joining\u2026",
  [Phase.playing]: "Playing in time with the computer.",
  [Phase.paused]: "Joined. The computer is not playing to this phone right now.",
  [Phase.reconnecting]: "Lost the connection. Trying again\u2026",
  [Phase.removed]: "The computer removed this phone from the party.",
  [Phase.full]: "The computer has 12 phones playing already. Try again when one leaves.",
  [Phase.unsupported]: "The computer sent audio this phone can\u2019t play.",
};
const LOST_MESSAGE = "Lost the computer, so this phone stopped playing.";

function render() {
  const { phase } = state;
  document.body.dataset.phase = phase;
  ui.status.textContent =
    phase === Phase.join && endedByLoss ? LOST_MESSAGE : MESSAGES[phase];
  ui.join.hidden = state.isIn || phase === Phase.removed;
  ui.join.textContent = phase === Phase.join ? "Join" : "Try again";
  ui.leave.hidden = !state.isIn;
  ui.name.disabled = state.isIn || phase === Phase.removed;
  if (!state.isIn) {
    ui.track.textContent = "";
    ui.party.replaceChildren();
  }
}

async function fetchJSON(path) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 2000);
  try {
    const response = await fetch(path, { cache: "no-store", signal: controller.signal });
    return response.ok ? await response.json() : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function fetchStatus() {
  const doc = await fetchJSON(`${guestPath}/status`);
  return typeof doc?.state === "string" ? doc.state : null;
}

function stopPlayer(reason) {
  if (!player) return;
  const old = player;
  player = null;
  output = null;
  socket = null;
  old.disconnect(reason);
}

// The library would schedule the chunks itself, on a clock that follows a stalled output only
// slowly (the guest then plays late for seconds after every stall); the page hands the decoded
// chunks to its own timed output instead, which plays them into the library's volume and is
// cleared wherever the library clears its buffers. (These are the library's own parts, of the
// version the lock file pins.)
//
// On a phone the library plays through a media element fed by a media stream, a path whose delay
// the context's output timestamps do not see (in Chromium about 100 ms, wandering by tens of ms):
// the page plays into the context's own output on every platform, and the media element, silent,
// keeps the page's media session.
function playInTime(p) {
  const { scheduler } = p;
  if (scheduler.streamDestination) {
    scheduler.gainNode.disconnect();
    scheduler.gainNode.connect(scheduler.getAudioContext().destination);
  }
  const timed = new TimedOutput(scheduler.getAudioContext(), scheduler.gainNode, p.core._timeFilter);
  const streams = p.core._stateManager;
  p.core.onAudioData = (chunk) => {
    if (chunk.generation === streams.streamGeneration) timed.push(chunk);
  };
  const clearBuffers = scheduler.clearBuffers.bind(scheduler);
  scheduler.clearBuffers = () => {
    clearBuffers();
    timed.clear();
  };
  const close = scheduler.close.bind(scheduler);
  scheduler.close = () => {
    timed.close();
    close();
  };
  return timed;
}

async function join() {
  const name = ui.name.value.trim();
  saveName(name);
  if (!state.join()) return;
  endedByLoss = false;
  render();
  player = new SendspinPlayer({
    playerId: clientId,
    baseUrl: `${location.origin}${guestPath}`,
    clientName: name || "Guest",
    codecs: ["pcm"],
    // The host plans when each frame is heard (its lead, this phone's headroom and measured
    // latency): a static delay of the player's own, a per-platform guess or one remembered from
    // an earlier visit, would play every frame that much early.
    syncDelay: 0,
    // Reconnecting is paced here; the page stops it when its patience runs out.
    reconnect: { baseDelayMs: 500, maxDelayMs: 2000 },
  });
  try {
    // Audio must be unlocked inside the tap, before anything else is awaited.
    const joining = player;
    await joining.unlock();
    if (player === joining) output = playInTime(joining);
    await player.connect();
  } catch {
    // A failed first attempt closes its socket, which the loss handling follows.
  }
  startPartyUpdates();
}

function leave() {
  state.leave();
  endedByLoss = false;
  stopPlayer("user_request");
  render();
}

function onText(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  const payload = message?.payload ?? {};
  switch (message?.type) {
    case "server/hello":
      state.hello();
      helloAtSec = nowSec();
      break;
    case "stream/start": {
      const f = payload.player ?? {};
      if (!state.streamStarted(f.sample_rate ?? 48000, f.channels ?? 2, f.bit_depth ?? 16)) {
        if (state.phase === Phase.unsupported) stopPlayer("shutdown");
      }
      break;
    }
    case "stream/end":
      state.streamEnded();
      break;
    case "server/state": {
      const m = payload.metadata ?? {};
      const line = [m.title, m.artist].filter((s) => typeof s === "string" && s).join(" \u2014 ");
      ui.track.textContent = line;
      break;
    }
    default:
      return;
  }
  render();
}

async function onClose(closed, code) {
  if (closed !== socket) return; // an older socket, already replaced
  socket = null;
  helloAtSec = null;
  const known = code === 4001 || code === 4002;
  const status = known ? null : await fetchStatus();
  if (socket) return; // the player reconnected while the status was on its way
  if (!state.lost(code, status, nowSec())) {
    endedByLoss = state.phase === Phase.join;
    stopPlayer("shutdown");
  }
  render();
}

watchSockets(`${guestPath}/sendspin`, {
  created: (ws) => {
    if (player) socket = ws;
  },
  message: (ws, data) => {
    if (ws === socket && typeof data === "string") onText(data);
  },
  close: (ws, code) => void onClose(ws, code),
});

function showParty(doc) {
  const people = Array.isArray(doc?.guests) ? doc.guests : [];
  ui.party.replaceChildren(
    ...people.map((g) => {
      const li = document.createElement("li");
      const name = document.createElement("bdi");
      name.textContent = String(g.name ?? "");
      li.append(name);
      if (g.you === true) li.append(" (you)");
      return li;
    }),
  );
}

function startPartyUpdates() {
  if (partyTimer !== null) return;
  let ticks = 0;
  const tick = async () => {
    if (state.isIn && ticks++ % 3 === 0) showParty(await fetchJSON(`${guestPath}/party`));
    // Connected a while and still no stream: the computer is not sending to this phone.
    if (state.phase === Phase.joining && helloAtSec !== null && nowSec() - helloAtSec >= IDLE_AFTER_SEC) {
      state.idle();
      render();
    }
  };
  partyTimer = setInterval(tick, 1000);
}

async function start() {
  ui.name.value = loadName();
  ui.name.addEventListener("change", () => saveName(ui.name.value.trim()));
  ui.join.addEventListener("click", () => void join());
  ui.leave.addEventListener("click", leave);
  render();
  // A phone the computer removed, or a full party, is told so before it tries.
  const status = await fetchStatus();
  if (state.phase !== Phase.join) return;
  if (status === "removed") state.phase = Phase.removed;
  else if (status === "full") state.phase = Phase.full;
  render();
}

void start();

// For tests that drive the page in a browser: where the guest stands and how well the
// player holds the computer's clock.
window.ondrelGuest = {
  clientId,
  get phase() {
    return state.phase;
  },
  get timeSync() {
    return player?.timeSyncInfo ?? null;
  },
  get sync() {
    return player?.syncInfo ?? null;
  },
  get staticDelayMs() {
    return player?.core?.getSyncDelayMs() ?? null;
  },
  // The timed output: where the context's time is heard (offsetMs) and where its timestamps
  // last said (reportedMs), the clock sync's offset (µs), how often the output's
  // timestamps stepped, the jitter buffer's jumps and slewed frames and its last distance from
  // the timeline (frames), how often the page fell behind and started a new run of buffers, the
  // output clock's rate against the page's (ppm; null until it is known) with that estimate's
  // error bound, and how often timestamps that stood elsewhere moved the offset in one step.
  get output() {
    return output?.info ?? null;
  },
  // The output's last minute, a quarter second a line (see TimedOutput.note).
  get outputHistory() {
    return output?.history ?? null;
  },
};
