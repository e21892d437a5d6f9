#include "webview/bridge_script.h"

#include "core/json.h"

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
// Frames and replies as bridge_protocol.h writes them.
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

void replace(std::string& s, std::string_view what, std::string_view with) {
    auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view allowed_origin, std::string_view transport,
                          const BridgeOffer& offer) {
    auto text_or_null = [](std::string_view v) { return v.empty() ? std::string("null") : to_compact(Json(std::string(v))); };
    std::string s(kScript);
    replace(s, "@TRANSPORT@", transport);
    replace(s, "@TOKEN@", to_compact(Json(std::string(token))));
    replace(s, "@ORIGIN@", to_compact(Json(std::string(allowed_origin))));
    replace(s, "@DEFAULT_BASE@", text_or_null(offer.default_api_base));
    replace(s, "@VERIFIER@", text_or_null(offer.verifier));
    replace(s, "@REPORTS_DOWNLOADS@", offer.reports_downloads ? "true" : "false");
    return s;
}

}  // namespace vantor::webview
