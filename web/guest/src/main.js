// The guest page: a phone joins the Mac's party under a name and plays the Mac's sound
// in time. The Sendspin player does the clock sync and the timed playback; this file
// keeps the guest's standing and shows it.

import { SendspinPlayer } from "@sendspin/sendspin-js";

import { loadClientId, loadName, saveName } from "./identity.js";
import { watchSockets } from "./socket-watch.js";
import { IDLE_AFTER_SEC, Phase, SpeakerState } from "./speaker-state.js";

const clientId = loadClientId();
const guestPath = `/guest/${clientId}`;
const state = new SpeakerState();

let player = null;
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
  [Phase.join]: "Join to play the Mac\u2019s sound on this phone, in time with its speakers.",
  [Phase.joining]: "Joining\u2026",
  [Phase.playing]: "Playing in time with the Mac.",
  [Phase.paused]: "Joined. The Mac is not playing to this phone right now.",
  [Phase.reconnecting]: "Lost the connection. Trying again\u2026",
  [Phase.removed]: "The Mac removed this phone from the party.",
  [Phase.full]: "The Mac has 12 phones playing already. Try again when one leaves.",
  [Phase.unsupported]: "The Mac sent audio this phone can\u2019t play.",
};
const LOST_MESSAGE = "Lost the Mac, so this phone stopped playing.";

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
  socket = null;
  old.disconnect(reason);
}

// The player takes the output's latency off every play time, so that each frame is heard (not
// merely handed to the output) when the Mac's plan says. It does so on either of its clocks,
// but its output-timestamp clock already puts "now" partly at the output, so there the latency
// would count twice and every frame play early. The page keeps the player on the context's own
// clock, where the latency counts once.
function countOutputLatencyOnce(p) {
  p.scheduler?.clockSource?.disableTimestampPromotion?.();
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
  countOutputLatencyOnce(player);
  try {
    // Audio must be unlocked inside the tap, before anything else is awaited.
    await player.unlock();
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
    // Connected a while and still no stream: the Mac is not sending to this phone.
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
  // A phone the Mac removed, or a full party, is told so before it tries.
  const status = await fetchStatus();
  if (state.phase !== Phase.join) return;
  if (status === "removed") state.phase = Phase.removed;
  else if (status === "full") state.phase = Phase.full;
  render();
}

void start();

// For tests that drive the page in a browser: where the guest stands and how well the
// player holds the Mac's clock.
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
  // Which clock the player schedules on: "estimated" (the context's own time) or "timestamp"
  // (the output's timestamps, once they proved steady).
  get clock() {
    return player?.scheduler?.clockSource?.active ?? null;
  },
};
