// An MCP client of the SDK that the agent applications use, driving `vovadavare --mcp` over its
// standard streams. Run by mcp_e2e.py: node mcp_client.cjs PEERS APP GOOD_ID GOOD_FOLDER CUT_ID CUT_FOLDER,
// or node mcp_client.cjs PEERS APP --bare ENV to reach an application already running with the SDK's
// own small environment for the server and the entries of the JSON object ENV, as an agent's
// configuration gives them.
"use strict";
const fs = require("fs");
const http = require("http");
const { spawn, spawnSync } = require("child_process");
const path = require("path");
const { createRequire } = require("module");

const [peers, app, goodId, goodFolder, cutId, cutFolder] = process.argv.slice(2);
const need = createRequire(path.join(peers, "package.json"));
const { Client } = need("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = need("@modelcontextprotocol/sdk/client/stdio.js");
const Ajv = need("ajv");

const failures = [];
function check(ok, what, detail) {
  if (!ok) failures.push(what + (detail === undefined ? "" : ": " + JSON.stringify(detail).slice(0, 600)));
}
function json(result) {
  const item = result.content.find((c) => c.type === "text" && (c.text.startsWith("{") || c.text.startsWith("[")));
  return item ? JSON.parse(item.text) : undefined;
}

// Each request's wait: the SDK gives up after 60 s, and the first request starts a sanitised
// application, which on two busy cores took longer than that.
const waiting = { timeout: 240000 };

// The transport as agent applications set it up: the SDK passes the server only HOME, PATH, USER,
// SHELL, TERM and LOGNAME, and the configuration's env entries.
async function bare() {
  const env = JSON.parse(goodFolder || "{}");
  const transport = new StdioClientTransport({ command: app, args: ["--mcp"], env, stderr: "inherit" });
  const client = new Client({ name: "e2e-bare", version: "1.0" });
  await client.connect(transport, waiting);
  const { tools } = await client.listTools(undefined, waiting);
  check(tools.length === 29, "29 tools", tools.length);
  const call = (name, args) => client.callTool({ name, arguments: args || {} }, undefined, waiting);
  // Far from the middle of the sheet, on a panel never opened yet.
  const made = json(await call("add_note", { text: "Far", x: 3000, y: -2000 }));
  const placed = made?.placed?.[0];
  const id = placed?.id;
  check(id, "the note is added", made);
  const shown = json(await call("show", { id }));
  const seen = shown?.view?.visible;
  check(seen && seen.w === 1440 && seen.h === 900, "the view is the screen's from the start", shown);
  check(seen && placed && Math.abs(seen.x - placed.x) < 1 && Math.abs(seen.y - placed.y) < 1,
    "the first show centres the note", [shown, placed]);
  const again = json(await call("show", { id }));
  check(JSON.stringify(again?.view) === JSON.stringify(shown?.view), "a second show changes nothing", again);
  const stickers = await call("list_stickers");
  check(!stickers.isError && json(stickers)?.groups?.length > 0, "a fresh home has the shipped stickers", stickers);
  const read = json(await call("read_sheet"));
  check(read?.screen?.w === 1440 && read?.screen?.h === 900, "read_sheet's screen", read?.screen);
  await client.close();
}

async function main() {
  if (goodId === "--bare") return bare();
  const transport = new StdioClientTransport({ command: app, args: ["--mcp"], env: process.env, stderr: "inherit" });
  const client = new Client({ name: "e2e", version: "1.0" });
  await client.connect(transport, waiting);

  // The table: 29 tools whose schemas compile, with the property counts the agent is promised.
  const { tools } = await client.listTools(undefined, waiting);
  check(tools.length === 29, "29 tools", tools.length);
  const counts = { list_workspaces: 0, open_workspace: 1, list_sheets: 2, read_sheet: 3, open_sheet: 1, new_sheet: 0,
    delete_sheet: 1, build: 7, add_note: 14, add_words: 11, add_link: 9, add_quote: 10, add_picture: 11,
    add_sticker: 12, list_stickers: 1, move: 11, layout: 8, resize: 4, edit_text: 3, delete: 2, group: 2,
    ungroup: 2, connect: 7, disconnect: 3, arrange: 3, undo: 0, redo: 0, view: 11, show: 4 };
  const ajv = new Ajv();
  for (const tool of tools) {
    try {
      ajv.compile(tool.inputSchema);
    } catch (e) {
      check(false, tool.name + "'s schema compiles", String(e));
    }
    check(Object.keys(tool.inputSchema.properties).length === counts[tool.name], tool.name + "'s properties",
      Object.keys(tool.inputSchema.properties));
  }
  const thing = tools.find((t) => t.name === "build").inputSchema.properties.things.items;
  check(Object.keys(thing.properties).length === 22, "a build thing has 22 properties");

  const call = (name, args) => client.callTool({ name, arguments: args || {} }, undefined, waiting);

  const workspaces = json(await call("list_workspaces"));
  check(workspaces?.length === 1 && workspaces[0].open === true, "one open workspace", workspaces);
  const opened = await call("open_workspace", { workspace: workspaces[0].name });
  check(!opened.isError && json(opened).opened === workspaces[0].name, "open_workspace by name", opened);

  let sheets = json(await call("list_sheets"));
  check(sheets.some((s) => s.id === goodId) && sheets.some((s) => s.id === cutId), "both sheets listed", sheets);

  const read = await call("read_sheet", { sheet: goodId.slice(0, 8).toLowerCase() });
  const picture = read.content.find((c) => c.type === "image");
  check(!read.isError && picture && picture.mimeType === "image/png", "read_sheet has a picture", read);
  if (picture) {
    const png = Buffer.from(picture.data, "base64");
    check(png.readUInt32BE(16) === 1440 && png.readUInt32BE(20) === 1080, "the picture is 1440 x 1080",
      [png.readUInt32BE(16), png.readUInt32BE(20)]);
  }
  check(json(read).pen_strokes === 1, "the sheet's one line is counted", json(read));

  // Cut short by another program: a failure naming it, and unreadable in the list.
  const file = path.join(cutFolder, "sheet.json");
  const bytes = fs.readFileSync(file);
  fs.writeFileSync(file, bytes.subarray(0, bytes.length >> 1));
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(file, later, later);
  sheets = json(await call("list_sheets"));
  const cut = sheets.find((s) => s.folder === cutFolder);
  check(cut && cut.unreadable === true && cut.first_words === undefined, "the cut sheet is unreadable", sheets);
  const cutRead = await call("read_sheet", { sheet: cutId });
  check(cutRead.isError && cutRead.content[0].text.includes(cutFolder) && cutRead.content.length === 1,
    "reading the cut sheet fails naming it", cutRead);

  const open = await call("open_sheet", { sheet: goodId });
  check(!open.isError && json(open).opened === goodId, "open_sheet", open);
  const made = await call("new_sheet");
  check(!made.isError && /^[0-9A-F-]{36}$/.test(json(made).created), "new_sheet", made);
  const undone = await call("undo");
  check(json(undone)?.undone === true && json(undone)?.sheet === json(made).created, "undo", undone);
  const redone = await call("redo");
  check(json(redone)?.redone === true, "redo", redone);

  const deleted = await call("delete_sheet", { sheet: goodId });
  check(!deleted.isError && json(deleted).note === "Moved to the Trash.", "delete_sheet", deleted);
  check(!fs.existsSync(goodFolder), "the deleted sheet's folder left Sheets/");

  await board(call);

  // Every other tool answers a result, never a protocol error.
  for (const tool of tools) {
    const result = await call(tool.name, {});
    check(Array.isArray(result.content) && result.content.length > 0, tool.name + " answers a result", result);
  }
  const pong = await client.ping(waiting);
  check(pong !== undefined, "ping");
  await client.close();
  if (failures.length) {
    for (const f of failures) console.log("FAILED: " + f);
    process.exit(1);
  }
  console.log("mcp client: all checks passed");
}

// A loopback page for link and quote cards: /page answers at once, /stall once released.
function pages() {
  const page = (res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<html><head><title>A page</title></head><body>words</body></html>");
  };
  const held = [];
  const server = http.createServer((req, res) => (req.url.startsWith("/stall") ? held.push(res) : page(res)));
  server.stalled = () => held.length > 0;
  server.release = () => held.splice(0).forEach(page);
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits up to `seconds` for `test` (which may be async) to hold.
async function until(test, seconds = 10) {
  const deadline = Date.now() + seconds * 1000;
  while (!(await test()) && Date.now() < deadline) await pause(100);
  return test();
}

// A press, drag and release of the real pointer along `points` on the screen.
async function drag(points) {
  const xdo = (...args) => spawnSync("xdotool", args.map(String), { timeout: 5000 });
  xdo("mousemove", ...points[0], "mousedown", "1");
  for (const p of points.slice(1)) {
    await pause(50);
    xdo("mousemove", ...p);
  }
  await pause(50);
  xdo("mouseup", "1");
}

function gdbus(method, ...args) {
  return ["call", "--session", "--dest", "com.veziviv.vovadavare", "--object-path", "/com/veziviv/vovadavare",
    "--method", "com.veziviv.vovadavare.Shortcuts." + method, ...args];
}

// A sheet's sheet.json once the save after the last edit has landed (a run of edits is saved 2 s
// after it pauses); a sheet with nothing left on it keeps no folder.
function sheetFile(file) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 3000);
  if (!fs.existsSync(file)) return { strokes: [], images: [], pins: [], threads: [], groupParents: [] };
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

const tiny = "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/P8Fu7N9hAAAAAElFTkSuQmCC";

// Builds a board on a fresh sheet and reads it back from sheet.json; a failing build changes
// nothing; the desktop's note and link actions go through the same runs.
async function board(call) {
  const server = await pages();
  const base = "http://127.0.0.1:" + server.address().port;
  try {
    await call("new_sheet");
    const outside = await call("add_picture", { path: "/etc/hostname" });
    const archive = /Copy it into (.*) first, then give that path\.$/.exec(outside.content[0].text)?.[1];
    check(outside.isError && archive, "a file outside the zazez folder is refused", outside);
    if (!archive) return;
    fs.writeFileSync(path.join(archive, "photo.png"), Buffer.from(tiny, "base64"));
    const things = [
      { ref: "a", kind: "note", text: "Alpha", color: "Mint" },
      { ref: "b", kind: "note", text: "Beta", color: "#FF8800" },
      { ref: "w", kind: "words", text: "Heading" },
      { ref: "q", kind: "quote", text: "To be", source: base + "/page" },
      { ref: "p", kind: "picture", path: path.join(archive, "photo.png") },
      { ref: "d", kind: "picture", base64: tiny },
    ];
    const stickers = await call("list_stickers");
    if (!stickers.isError) things.push({ ref: "s", kind: "sticker" });
    const built = await call("build", {
      things,
      layout: { things: ["a", "b", "w"], style: "grid" },
      threads: [{ from: "a", to: "b", label: "led to" }, { from: "b", to: "w", label: "then", arrow: true }],
      groups: [["q", "p"]],
    });
    const reply = json(built);
    check(!built.isError, "the build", built);
    const refs = Object.fromEntries((reply?.placed || []).map((p) => [p.ref, p]));
    for (const t of things)
      check(refs[t.ref] && /^[0-9a-f]{8,}$/.test(refs[t.ref].id) && ["x", "y", "w", "h"].every((k) => k in refs[t.ref]),
        "the reply names " + t.ref + " with its box", reply);
    check(Array.isArray(reply?.overlaps) || reply?.overlaps === undefined, "overlaps are a list", reply);

    const listed = json(await call("list_sheets"));
    const here = listed.find((s) => s.on_screen);
    const file = path.join(here.folder, "sheet.json");
    if (!fs.existsSync(file)) {
      check(false, "the sheet on screen has its folder", [listed, fs.readdirSync(path.dirname(here.folder))]);
      return;
    }
    const sheet = sheetFile(file);
    check(sheet.strokes.length === things.length - 3 && sheet.images.length === 3, "sheet.json holds them all",
      [sheet.strokes.length, sheet.images.length]);
    check(sheet.strokes.some((s) => s.text === "Alpha" && s.note && Math.abs(s.note.paper.g - 0.92) < 1e-6),
      "the Mint note", sheet.strokes);
    check(sheet.threads.length === 2 && sheet.pins.length >= 3 && sheet.threads.some((t) => t.label === "then"),
      "the labelled threads", sheet.threads);
    // A sticker or picture laid on another thing may join its group too: the two named share one.
    const quoted = sheet.images.find((i) => i.card?.kind === "quote");
    // A picture file goes on as its picture: it is found by the id the reply gave it.
    const photo = sheet.images.find((i) => refs.p && i.id.toLowerCase().startsWith(refs.p.id));
    check(sheet.groupParents.length >= 2 || (quoted?.group && quoted.group === photo?.group), "the group", sheet);

    await call("undo");
    const undone = sheetFile(file);
    check(undone.strokes.length === 0 && undone.images.length === 0 && undone.threads.length === 0,
      "one undo takes the whole build back", undone);

    // A build whose third thread names nothing changes nothing, and the next undo takes back the call before.
    await call("add_note", { text: "Kept" });
    const before = JSON.stringify(sheetFile(file));
    const failed = await call("build", {
      things: [{ ref: "x", text: "x" }, { ref: "y", text: "y" }],
      threads: [{ from: "x", to: "y" }, { from: "y", to: "x" }, { from: "x", to: "ghost" }],
    });
    check(failed.isError && failed.content[0].text ===
      "Nothing on the sheet on screen is called or has the id \u201cghost\u201d.", "the failing build's text", failed);
    const after = sheetFile(file), was = JSON.parse(before);
    check(JSON.stringify([after.strokes, after.images, after.pins, after.threads]) ===
      JSON.stringify([was.strokes, was.images, was.pins, was.threads]), "the failed build changed nothing");
    await call("undo");
    check(sheetFile(file).strokes.length === 0, "undo takes back the note before");

    // The desktop's actions.
    const note = spawnSync("gdbus", gdbus("AddStickyNote", "Buy milk", "mint"), { encoding: "utf8", timeout: 20000 });
    check(note.stdout.includes("Stuck on your sheet."), "AddStickyNote", note.stdout + note.stderr);
    const noted = sheetFile(file).strokes;
    check(noted.length === 1 && noted[0].text === "Buy milk" && noted[0].tool === "gelPen" &&
      Math.abs(noted[0].note.paper.r - 0.72) < 1e-6, "the note in sheet.json", noted);
    const ftp = spawnSync("gdbus", gdbus("AddLinkToSheet", "ftp://example.com/"), { encoding: "utf8", timeout: 20000 });
    check(ftp.status !== 0 && ftp.stderr.includes("\u201cftp://example.com/\u201d isn't a web address."),
      "AddLinkToSheet refuses ftp", ftp.stderr);
    check(sheetFile(file).images.length === 0, "nothing was added");
    await call("undo");
    check(sheetFile(file).strokes.length === 0, "undo takes the note back");

    // The pencil in hand on the open panel; its lines count as pen strokes of the sheet on screen.
    const opened = spawnSync("/usr/bin/python3", [path.join(__dirname, "mcp_e2e.py"), "--open-panel", "-"],
      { encoding: "utf8", timeout: 40000 });
    check(opened.status === 0, "the panel opens", opened.stdout + opened.stderr);
    const pens = async () => json(await call("read_sheet"))?.pen_strokes;
    // The sheet has no folder while nothing is on it; where it is once saved again.
    const onScreen = async () => {
      const here = json(await call("list_sheets")).find((s) => s.on_screen);
      return sheetFile(path.join(here.folder, "sheet.json"));
    };
    const pencil = (s) => s.tool === "pencil" && s.points.length >= 2;

    // A line drawn while a failing build waits for its card survives the build's rollback.
    const failing = call("build", {
      things: [{ ref: "l", kind: "link", url: base + "/stall" }, { ref: "n", text: "n" }],
      threads: [{ from: "l", to: "ghost" }],
    });
    check(await until(() => server.stalled()), "the build's card waits for its page");
    await drag([[150, 620], [220, 650], [290, 680], [360, 700]]);
    check(await until(async () => (await pens()) === 1), "the line is drawn while the build waits");
    server.release();
    const rolled = await failing;
    check(rolled.isError && rolled.content[0].text.includes("\u201cghost\u201d"), "the build fails", rolled);
    const kept = await onScreen();
    check(kept.strokes.length === 1 && pencil(kept.strokes[0]) && kept.images.length === 0 &&
      kept.threads.length === 0, "sheet.json holds the line and nothing of the build", kept);

    // A card that waits keeps the bus and the pointer serving.
    const slow = spawn("gdbus", gdbus("AddLinkToSheet", base + "/stall"));
    let slowDone = false;
    slow.on("exit", () => { slowDone = true; });
    check(await until(() => server.stalled()), "AddLinkToSheet's card waits for its page");
    const started = Date.now();
    const found = spawnSync("gdbus", gdbus("FindSheets", ""), { encoding: "utf8", timeout: 20000 });
    check(found.status === 0 && Date.now() - started < 5000 && !slowDone, "FindSheets answers during the card wait",
      found.stdout + found.stderr);
    await drag([[150, 300], [220, 330], [290, 360], [360, 380]]);
    check(await until(async () => (await pens()) === 2) && !slowDone, "a drag is served during the card wait");
    server.release();
    await new Promise((r) => (slowDone ? r() : slow.on("exit", r)));
    check(slow.exitCode === 0, "AddLinkToSheet answers once its card came");
    const linked = await onScreen();
    check(linked.strokes.filter(pencil).length === 2 && linked.images.length === 1 && linked.images[0].card,
      "sheet.json holds both lines and the card", linked);
  } finally {
    server.close();
  }
}

main().then(() => {
  if (goodId !== "--bare") return;
  if (failures.length) {
    for (const f of failures) console.log("FAILED: " + f);
    process.exit(1);
  }
  console.log("mcp client: all checks passed");
}).catch((e) => {
  console.log("FAILED: " + (e && e.stack || e));
  process.exit(1);
});
