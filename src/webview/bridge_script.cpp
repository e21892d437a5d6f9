#include "webview/bridge_script.h"

#include "core/json.h"
#include "webview/js_string.h"

namespace vantor::webview {

namespace {

// window.__VANTOR__ (frozen, non-writable), present only inside the shell:
//   invoke(name: string, args?: object) -> Promise<any>
//       resolves with the command's JSON result; rejects with its error text
//       (a string), also for the bridge's own refusals.
//   listen(event: string, handler: (payload: any, event: string) => void) -> () => void
//       the returned function removes the listener.
//   defaultApiBase: string | null
//       the API server address the program was started with (VANTOR_API_BASE),
//       the page's default when the user has chosen none.
//   reportsDownloads: boolean
//       whether a download's end comes as the event "vantor://download"
//       ({saved: path} | {canceled: true} | {failed: text}).
//   verifier: string | null
//       how this system verifies the user ("windows-hello", "polkit"), so that
//       the page names it in its texts.
// Wire format to the shell: TOKEN + name.length + ":" + name + JSON(args).
// Reply: "1" + JSON(result) or "0" + JSON(error text).
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var TOKEN = @TOKEN@, ORIGIN = @ORIGIN@, DEFAULT_BASE = @DEFAULT_BASE@, VERIFIER = @VERIFIER@, REPORTS_DOWNLOADS = @REPORTS_DOWNLOADS@;
  if (window.__VANTOR__ || location.protocol + '//' + location.host !== ORIGIN) return;
@TRANSPORT@  var listeners = new Map();
  function invoke(name, args) {
    var n = String(name), body;
    try {
      body = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    if (body === undefined) body = 'null';
    return post(TOKEN + n.length + ':' + n + body).then(function (r) {
      if (typeof r !== 'string' || r.length < 2) throw '命令 ' + n + ' 没有应答';
      var v = JSON.parse(r.slice(1));
      if (r.charCodeAt(0) === 49) return v;
      throw v;
    });
  }
  function listen(event, handler) {
    var ev = String(event);
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    var set = listeners.get(ev);
    if (!set) listeners.set(ev, set = new Set());
    var entry = function (p, e) { handler(p, e); };
    set.add(entry);
    return function () {
      var s = listeners.get(ev);
      if (s && s.delete(entry) && s.size === 0) listeners.delete(ev);
    };
  }
  // batch: ["name", [payload, ...], "name", [payload, ...], ...], as JSON text
  // or, where the engine parsed it already, as data. One parse per batch, and
  // nothing per event but the payload itself. A listener removed by a handler
  // gets nothing more, even from the same batch.
  function deliver(batch) {
    if (typeof batch === 'string') batch = JSON.parse(batch);
    for (var i = 0; i + 1 < batch.length; i += 2) {
      var ev = batch[i], set = listeners.get(ev);
      if (!set) continue;
      var list = batch[i + 1], hs = Array.from(set);
      for (var j = 0; j < list.length; j++) {
        for (var k = 0; k < hs.length; k++) {
          if (!set.has(hs[k])) continue;
          try { hs[k](list[j], ev); } catch (e) { console.error('[vantor] listener failed', e); }
        }
      }
    }
  }
  Object.defineProperty(window, '__VANTOR__', {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver, defaultApiBase: DEFAULT_BASE, verifier: VERIFIER, reportsDownloads: REPORTS_DOWNLOADS }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

// post(text) -> Promise of the reply text, per engine.
constexpr std::string_view kWebKitTransport = R"JS(  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vantor_ipc;
  if (!mh) return;
  var post = mh.postMessage.bind(mh);
)JS";

// WebView2 messages have no reply: each call carries a number, and the host
// answers with a web message {id, reply} to this document; events come as
// {events: the batch of deliver(), as data, seq: number}, and the page posts
// "ack:" + seq + ":" + TOKEN once its listeners have run, so that the host
// sends the next batch at the page's pace.
constexpr std::string_view kWebMessageTransport = R"JS(  var wv = window.chrome && window.chrome.webview;
  if (!wv) return;
  var waiting = new Map(), next = 0;
  wv.addEventListener('message', function (e) {
    var d = e.data;
    if (!d || typeof d !== 'object') return;
    if (Array.isArray(d.events)) {
      try {
        deliver(d.events);
      } finally {
        if (typeof d.seq === 'number') wv.postMessage('ack:' + d.seq + ':' + TOKEN);
      }
      return;
    }
    if (typeof d.id !== 'number') return;
    var done = waiting.get(d.id);
    if (!done) return;
    waiting.delete(d.id);
    done(d.reply);
  });
  var post = function (text) {
    return new Promise(function (resolve) {
      var id = ++next;
      waiting.set(id, resolve);
      wv.postMessage(id + ':' + text);
    });
  };
)JS";

void replace(std::string& s, std::string_view what, std::string_view with) {
    auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

std::string event_batch_json(const std::vector<std::string>& batch) {
    std::size_t total = 2;
    for (const auto& s : batch) total += s.size() + 4;
    std::string out;
    out.reserve(total);
    out += '[';
    for (std::size_t i = 0; i + 1 < batch.size(); i += 2) {
        if (i == 0 || batch[i] != batch[i - 2]) {
            if (i > 0) out += "],";
            append_js_string(out, batch[i]);
            out += ",[";
        } else {
            out += ',';
        }
        out += batch[i + 1];
    }
    if (batch.size() >= 2) out += ']';
    out += ']';
    return out;
}

std::string bridge_script(std::string_view token, std::string_view allowed_origin, BridgeTransport transport,
                          const BridgeOffer& offer) {
    auto text_or_null = [](std::string_view v) { return v.empty() ? std::string("null") : to_compact(Json(std::string(v))); };
    std::string s(kScript);
    replace(s, "@TRANSPORT@", transport == BridgeTransport::web_message ? kWebMessageTransport : kWebKitTransport);
    replace(s, "@TOKEN@", to_compact(Json(std::string(token))));
    replace(s, "@ORIGIN@", to_compact(Json(std::string(allowed_origin))));
    replace(s, "@DEFAULT_BASE@", text_or_null(offer.default_api_base));
    replace(s, "@VERIFIER@", text_or_null(offer.verifier));
    replace(s, "@REPORTS_DOWNLOADS@", offer.reports_downloads ? "true" : "false");
    return s;
}

}  // namespace vantor::webview
