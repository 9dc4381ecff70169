// The client id this phone keeps across visits (the computer knows a returning guest by it)
// and the name the guest last typed.

const ID_KEY = "ondrel.guest.clientId";
const NAME_KEY = "ondrel.guest.name";
const VALID_ID = /^[A-Za-z0-9-]{8,64}$/;

// Private browsing can refuse storage; the page then works for this visit only.
function storage() {
  try {
    const s = window.localStorage;
    s.getItem(ID_KEY);
    return s;
  } catch {
    return null;
  }
}

function newClientId() {
  // randomUUID needs a secure context, which a plain http page on the LAN is not.
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function loadClientId() {
  const s = storage();
  const kept = s?.getItem(ID_KEY);
  if (kept && VALID_ID.test(kept)) return kept;
  const id = newClientId();
  s?.setItem(ID_KEY, id);
  return id;
}

export function loadName() {
  return storage()?.getItem(NAME_KEY) ?? "";
}

export function saveName(name) {
  storage()?.setItem(NAME_KEY, name);
}
