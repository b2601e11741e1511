// $.myTime: the page's clock in Unix seconds and the "yyyy-MM-dd HH:mm:ss"
// texts of the date pickers and the sales records, always in local time like
// the core's own time texts. Owned by the shell; runs on the page's thread.
(function ($) {
  'use strict';

  var PATTERN = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$/;

  function two(n) {
    return n < 10 ? '0' + n : String(n);
  }

  $.myTime = {
    // Now, in whole seconds since 1970.
    CurTime: function () {
      return Math.floor(Date.now() / 1000);
    },

    // "yyyy-MM-dd HH:mm:ss" (seconds, or the whole time, may be left out) to
    // Unix seconds; NaN for a text that is no such date, so that a caller
    // never sends a made-up time.
    DateToUnix: function (text) {
      var m = PATTERN.exec(String(text === undefined || text === null ? '' : text));
      if (!m) return NaN;
      var parts = [];
      for (var i = 1; i <= 6; i++) parts.push(m[i] === undefined ? 0 : Number(m[i]));
      var date = new Date(parts[0], parts[1] - 1, parts[2], parts[3], parts[4], parts[5]);
      // new Date rolls 2024-02-30 over into March; such a text is no date.
      if (date.getFullYear() !== parts[0] || date.getMonth() !== parts[1] - 1 ||
          date.getDate() !== parts[2] || date.getHours() !== parts[3] ||
          date.getMinutes() !== parts[4] || date.getSeconds() !== parts[5]) {
        return NaN;
      }
      return Math.floor(date.getTime() / 1000);
    },

    // Unix seconds (number or decimal text) to "yyyy-MM-dd HH:mm:ss"; an
    // empty text for anything that is not a number.
    UnixToDate: function (seconds) {
      var value = Number(seconds);
      if (seconds === '' || seconds === null || !isFinite(value)) return '';
      var d = new Date(Math.floor(value) * 1000);
      return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' +
        two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
    }
  };
})(jQuery);
