// An MCP client of the SDK that the agent applications use, driving `vovadavare --mcp` over its
// standard streams. Run by mcp_e2e.py: node mcp_client.cjs PEERS APP GOOD_ID GOOD_FOLDER CUT_ID CUT_FOLDER
"use strict";
const fs = require("fs");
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

async function main() {
  const transport = new StdioClientTransport({ command: app, args: ["--mcp"], env: process.env, stderr: "inherit" });
  const client = new Client({ name: "e2e", version: "1.0" });
  await client.connect(transport);

  // The table: 29 tools whose schemas compile, with the property counts the agent is promised.
  const { tools } = await client.listTools();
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

  const call = (name, args) => client.callTool({ name, arguments: args || {} });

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

  // Every other tool answers a result, never a protocol error.
  for (const tool of tools) {
    const result = await call(tool.name, {});
    check(Array.isArray(result.content) && result.content.length > 0, tool.name + " answers a result", result);
  }
  const pong = await client.ping();
  check(pong !== undefined, "ping");
  await client.close();
  if (failures.length) {
    for (const f of failures) console.log("FAILED: " + f);
    process.exit(1);
  }
  console.log("mcp client: all checks passed");
}

main().catch((e) => {
  console.log("FAILED: " + (e && e.stack || e));
  process.exit(1);
});
