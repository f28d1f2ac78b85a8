// The page functions of the query channel (cefQuery and cefQueryCancel by default), injected into
// the main frame of every document before any page script runs (BuildInjectedQueryScript fills in
// the two function names and the channel's token). Calls made before the web channel is up are queued; answers arrive
// through the bridge's answer signal, and a non-persistent query ends at its first answer. It also
// reports editable-focus changes and the page's draggable regions. Every call carries the token.
(function () {
  'use strict';
  var QUERY = '@QUERY@', CANCEL = '@CANCEL@', TOKEN = '@TOKEN@';
  if (window[QUERY]) return;
  var pending = {}, nextId = 1, bridge = null, queue = [];
  function send(fn) { if (bridge) fn(bridge); else queue.push(fn); }
  function answer(id, ok, code, text) {
    var q = pending[id];
    if (!q) return;
    if (!ok || !q.persistent) delete pending[id];
    try {
      if (ok) { if (q.onSuccess) q.onSuccess(text); }
      else if (q.onFailure) q.onFailure(code, text);
    } catch (e) { console.error(e && e.stack ? e.stack : String(e)); }
  }
  window[QUERY] = function (req) {
    if (!req || typeof req.request !== 'string') throw new TypeError(QUERY + ' needs a request text');
    var id = nextId++;
    pending[id] = { onSuccess: req.onSuccess, onFailure: req.onFailure, persistent: !!req.persistent };
    send(function (b) { b.query(TOKEN, id, req.request, !!req.persistent); });
    return id;
  };
  window[CANCEL] = function (id) {
    if (!pending[id]) return;
    delete pending[id];
    send(function (b) { b.cancel(TOKEN, id); });
  };
  function editable(el) {
    if (!el || el === document.body || el === document.documentElement) return false;
    if (el.isContentEditable) return true;
    var tag = el.tagName;
    if (tag === 'TEXTAREA') return !el.readOnly && !el.disabled;
    if (tag === 'INPUT') {
      var t = (el.type || 'text').toLowerCase();
      var text = ['text', 'password', 'search', 'email', 'url', 'tel', 'number', 'date',
                  'datetime-local', 'month', 'time', 'week'];
      return text.indexOf(t) >= 0 && !el.readOnly && !el.disabled;
    }
    return false;
  }
  function report() { var e = editable(document.activeElement); send(function (b) { b.focusChanged(TOKEN, e); }); }
  // Draggable regions: elements styled -webkit-app-region drag or no-drag, in document order.
  var lastRegions = null, regionTimer = 0;
  function reportRegions() {
    regionTimer = 0;
    var out = [], all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length && out.length < 256; ++i) {
      var r = getComputedStyle(all[i]).getPropertyValue('-webkit-app-region');
      if (r !== 'drag' && r !== 'no-drag') continue;
      var b = all[i].getBoundingClientRect();
      if (b.width <= 0 || b.height <= 0) continue;
      out.push([Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height), r === 'drag' ? 1 : 0]);
    }
    var text = JSON.stringify(out);
    if (text === lastRegions) return;
    lastRegions = text;
    send(function (b) { b.regionsChanged(TOKEN, text); });
  }
  function scheduleRegions() { if (!regionTimer) regionTimer = setTimeout(reportRegions, 100); }
  window.addEventListener('load', scheduleRegions);
  window.addEventListener('resize', scheduleRegions);
  document.addEventListener('DOMContentLoaded', function () {
    scheduleRegions();
    new MutationObserver(scheduleRegions).observe(document.documentElement,
        { attributes: true, childList: true, subtree: true });
  });
  document.addEventListener('focusin', report, true);
  document.addEventListener('focusout', function () { setTimeout(report, 0); }, true);
  function connect() {
    if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.qzQueryBridge;
      bridge.answer.connect(answer);
      var q = queue; queue = [];
      q.forEach(function (fn) { fn(bridge); });
    });
    return true;
  }
  if (!connect()) {
    var tries = 0;
    var timer = setInterval(function () { if (connect() || ++tries > 200) clearInterval(timer); }, 10);
  }
})();
