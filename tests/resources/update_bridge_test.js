// The update banner script in a minimal page: it runs once per page, shows the banner for an
// available update, and a forced check asks again after an answered one.
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

const source = fs.readFileSync(process.argv[2], "utf8");

function element(tag) {
  return {
    tag, id: "", children: [], attributes: {}, textContent: "", className: "", parentNode: null,
    appendChild(child) { child.parentNode = this; this.children.push(child); return child; },
    removeChild(child) { this.children = this.children.filter((c) => c !== child); child.parentNode = null; },
    setAttribute(name, value) { this.attributes[name] = value; },
    addEventListener() {},
  };
}

function page(answer) {
  const head = element("head");
  const body = element("body");
  const find = (node, id) => node.id === id ? node : node.children.map((c) => find(c, id)).find(Boolean);
  const calls = [];
  const timers = [];
  const window = {
    QuorvaneAPI: { check_for_update: () => { calls.push("check"); return Promise.resolve(answer); } },
    addEventListener() {},
  };
  const document = {
    head, body,
    createElement: element,
    getElementById: (id) => find(head, id) || find(body, id),
    addEventListener: (name, listener) => timers.push(listener),
  };
  const context = vm.createContext({ window, document, console, Promise, setTimeout: (f) => f() });
  return { context, window, document, calls, timers, body };
}

(async () => {
  const answer = JSON.stringify({ ok: true, updateAvailable: true, latestVersion: "1.4.0",
                                  required: true, notes: ["a", "b", "c", "d"] });
  const p = page(answer);
  vm.runInContext(source, p.context);
  vm.runInContext(source, p.context);  // injected twice: the second copy does nothing
  assert.strictEqual(p.timers.length, 1);
  p.timers[0]();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(p.calls, ["check"]);
  const banner = p.body.children[0];
  assert.strictEqual(banner.attributes.role, "status");
  assert.strictEqual(banner.children[0].textContent, "发现新版本 v1.4.0");
  assert.strictEqual(banner.children[2].children.length, 3);  // the first three notes
  const buttons = banner.children[3].children.map((b) => b.textContent);
  assert.deepStrictEqual(buttons, ["立即更新"]);  // required: no later, no ignore
  p.timers[0]();  // a second trigger after an answer does nothing
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(p.calls, ["check"]);
  p.window.checkQuorvaneUpdate();  // forced
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(p.calls, ["check", "check"]);
  assert.strictEqual(p.body.children.length, 1);  // the old banner was replaced
  console.log("update bridge: ok");
})().catch((error) => { console.error(error); process.exit(1); });
