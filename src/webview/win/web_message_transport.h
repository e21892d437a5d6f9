#pragma once
// The page side of the WebView2 transport, handed to bridge_script(); the
// host side of the same messages is in bridge_protocol.h.
#include <string_view>

namespace vantor::webview {

// WebView2 messages have no reply: each call carries a number, and the host
// answers with a web message {id, reply} to this document; events come as
// {events: the batch of deliver(), as data, seq: number}, and the page posts
// "ack:" + seq + ":" + TOKEN once its listeners have run, so that the host
// sends the next batch at the page's pace.
inline constexpr std::string_view kWebMessageTransport = R"JS(  var wv = window.chrome && window.chrome.webview;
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

}  // namespace vantor::webview
