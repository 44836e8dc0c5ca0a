// The toolbar button: offers the page being viewed to Vantorel as a new search. The host TLBHO
// shows the add-search dialog; afterwards the selection on the page is left as plain text.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

const HOST = "vantorel.tlbho";
const NO_URL_TEXT = "You must navigate to a valid URL before clicking on the quokkel.";
const NO_URL_TITLE = "No URL Specified!";

// One connection to the host for the browser session: the host keeps one dialog per
// connection, so a later use shows the previous entries.
let port = null;
let nextId = 1;
const waiting = new Map();

function hostPort() {
  if (port) return port;
  const p = api.runtime.connectNative(HOST);
  p.onMessage.addListener((answer) => {
    const pending = waiting.get(answer.id);
    if (pending) {
      waiting.delete(answer.id);
      pending.resolve(answer);
    } else if (answer.error) {
      console.error("Vantorel:", answer.error);
    }
  });
  p.onDisconnect.addListener((gone) => {
    const error = gone.error ?? api.runtime.lastError;
    const reason = new Error(error?.message ?? "the Vantorel host ended");
    if (port === p) port = null;
    for (const pending of waiting.values()) pending.reject(reason);
    waiting.clear();
  });
  port = p;
  return p;
}

// Sends a message to the host and waits for its answer, however long the dialog stays open.
function ask(message) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    try {
      hostPort().postMessage({ id, ...message });
    } catch (e) {
      waiting.delete(id);
      reject(e);
    }
  });
}

// A message box of the extension's own, for when the host cannot show one.
async function showMessage(text, title) {
  const query = new URLSearchParams({ text, title });
  await api.windows.create({
    url: api.runtime.getURL("message.html?" + query),
    type: "popup",
    width: 460,
    height: 180,
  });
}

// Runs in the page: the selection's HTML, from a clone of its range. A range that lies inside
// inline formatting (a double-clicked bold word) clones to its bare text, so its contents are
// wrapped in shallow copies of the formatting elements around it, up to the nearest other
// element: a selected bold word arrives as "<b>word</b>".
function selectionHtml() {
  const FORMATTING = ["b", "i", "u", "strong", "em", "font", "span", "a"];
  const selection = getSelection();
  if (!selection || selection.rangeCount === 0) return "";
  const range = selection.getRangeAt(0);
  if (range.collapsed) return "";
  let contents = range.cloneContents();
  for (let node = range.commonAncestorContainer; node; node = node.parentNode) {
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    if (!FORMATTING.includes(node.localName)) break;
    const copy = node.cloneNode(false);
    copy.appendChild(contents);
    contents = copy;
  }
  const holder = document.createElement("div");
  holder.appendChild(contents);
  return holder.innerHTML;
}

// Runs in the page: the selection becomes its own plain text; nothing is reloaded.
function selectionToPlainText() {
  const selection = getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  if (range.collapsed) return;
  const text = document.createTextNode(selection.toString());
  range.deleteContents();
  range.insertNode(text);
  selection.removeAllRanges();
  const plain = document.createRange();
  plain.selectNode(text);
  selection.addRange(plain);
}

async function inPage(tabId, func) {
  const [frame] = await api.scripting.executeScript({ target: { tabId }, func });
  return frame?.result;
}

// The press of the button lets us into the page, but the browser may hand that access to the
// page a moment after it hands us the click (a busy machine shows it): the first read is then
// refused. Try again for a short while before taking the page as one that cannot be read.
const READ_TRIES = 20;
const READ_PAUSE_MS = 50;

async function readSelection(tabId) {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await inPage(tabId, selectionHtml);
    } catch (e) {
      if (attempt >= READ_TRIES) throw e;
      await new Promise((r) => setTimeout(r, READ_PAUSE_MS));
    }
  }
}

async function ScheduleCurrentPage(tab) {
  const url = tab.url ?? "";
  if (url === "" || url.trim() === "about:blank") {
    // The host says so in a message box; without a host, the extension does.
    try {
      await ask({ url, selection: "" });
    } catch {
      await showMessage(NO_URL_TEXT, NO_URL_TITLE);
    }
    return;
  }
  // A page that cannot be read (the browser's own pages) ends the command here.
  const html = (await readSelection(tab.id)) ?? "";
  let answer;
  try {
    answer = await ask({ url, selection: html });
  } catch (e) {
    await showMessage(
      "Vantorel could not be reached (" + e.message + "). Run TLBHO --install from " +
        "the Vantorel program folder, then try again.",
      "Vantorel"
    );
    return;
  }
  if (answer.error) {
    console.error("Vantorel:", answer.error);
    return;
  }
  await inPage(tab.id, selectionToPlainText);
}

api.action.onClicked.addListener((tab) => {
  ScheduleCurrentPage(tab).catch((e) => console.error("Vantorel:", e));
});
