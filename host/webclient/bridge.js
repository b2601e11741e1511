// The page's RealTimeObj: CallFunction and SetJSCallBack over the host's
// loopback gateway (docs/gateway.md). Loaded by every page before its own
// scripts; runs on the page's one thread. Plain ES5, no library, nothing
// inline: the page's Content-Security-Policy allows scripts from files only.
// In the counter's window the web extension adds TilloraNativeCall, the same
// call over a connection of its own; every other browser posts it here.
(function (global) {
  'use strict';

  // Every address of the gateway starts with the token segment of ours.
  var BASE = '/' + global.location.pathname.split('/')[1] + '/';

  // A synchronous POST; the response text on 200, null on anything else.
  function post(route, body) {
    try {
      var request = new XMLHttpRequest();
      request.open('POST', BASE + route, false);
      request.setRequestHeader('Content-Type', 'text/plain; charset=utf-8');
      request.send(body);
      return request.status === 200 ? request.responseText : null;
    } catch (error) {
      return null;
    }
  }

  // The acknowledgement releases the core's worker; nobody waits for its answer.
  function acknowledge(page, n) {
    try {
      var request = new XMLHttpRequest();
      request.open('POST', BASE + 'ack?page=' + page + '&n=' + encodeURIComponent(n), true);
      request.send('');
    } catch (error) {
      console.error('RealTimeObj: acknowledgement failed', error);
    }
  }

  var pageFunction = null;
  var stream = null;

  function closeStream() {
    if (stream) stream.close();
    stream = null;
  }

  function deliver(page, event) {
    try {
      var message = JSON.parse(event.data);
      pageFunction(message.code, message.payload);
    } catch (error) {
      console.error('RealTimeObj: page callback failed', error);
    }
    acknowledge(page, event.lastEventId);
  }

  function openStream(page) {
    var source = new EventSource(BASE + 'events?page=' + page);
    source.addEventListener('callback', function (event) { deliver(page, event); });
    // Another page took the callbacks over: this one must not reconnect,
    // and the page must stop taking input (its results go to the other one).
    source.addEventListener('replaced', function () {
      source.close();
      if (stream === source) stream = null;
      global.dispatchEvent(new Event('tillora-replaced'));
    });
    // The host restarted and does not know this page: start afresh from it.
    source.addEventListener('stale', function () {
      source.close();
      global.location.reload();
    });
    return source;
  }

  var nativeCall = typeof global.TilloraNativeCall === 'function' ? global.TilloraNativeCall : null;

  global.RealTimeObj = {
    CallFunction: function (xml) {
      var reply = nativeCall ? nativeCall(String(xml)) : post('call', String(xml));
      return typeof reply === 'string' ? reply : '';
    },
    SetJSCallBack: function (fn) {
      if (typeof fn !== 'function') return;
      pageFunction = fn;
      closeStream();
      var page = post('register', '');
      if (page === null || !/^\d+$/.test(page)) {
        console.error('RealTimeObj: the host did not register this page');
        return;
      }
      stream = openStream(page);
    }
  };
})(window);
