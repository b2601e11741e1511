// Money: amounts as integer cents inside the page, text only at its edges.
// Owned by the sales screen; used by sales.js, payment.js and any screen that
// adds prices. Pure functions, no state; the page's one thread.
//
// Prices arrive as "%.2f" texts and the cashier types amounts on a keypad:
// adding them as binary floats would show 0.30000000000000004, so every sum
// and difference is taken in whole cents and turned into text only for show.
var Money = (function () {
  'use strict';

  var AMOUNT = /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/;

  // "12.50" → 1250, "7.1" → 710, "0." → 0, ".5" → 50; NaN for anything that
  // is not a plain decimal amount. A third decimal rounds half away from zero.
  function cents(text) {
    if (typeof text === 'number') text = String(text);
    if (typeof text !== 'string') return NaN;
    var match = AMOUNT.exec(text);
    if (!match) return NaN;
    var whole = match[2];
    var fraction = match[3] || '';
    if (whole === '' && fraction === '') return NaN;
    if (whole.length > 13) return NaN;  // beyond what a till adds up exactly
    var value = Number(whole || '0') * 100 + Number((fraction + '00').slice(0, 2));
    if (fraction.length > 2 && fraction.charAt(2) >= '5') value += 1;
    return match[1] === '-' ? -value : value;
  }

  // 1250 → "12.50", -5 → "-0.05"; "" for what is not a whole number of cents.
  function text(value) {
    if (typeof value !== 'number' || !isFinite(value) || Math.floor(value) !== value) return '';
    var sign = value < 0 ? '-' : '';
    var magnitude = Math.abs(value);
    var rest = magnitude % 100;
    return sign + String((magnitude - rest) / 100) + '.' + (rest < 10 ? '0' : '') + String(rest);
  }

  return { cents: cents, text: text };
})();
