// Page: the counter page's shell. Start-up, the title and status bars, the
// two modal layers with the message dialogs, the keys, the login and bar
// binding, the lock screen and the page's reaction to every callback code.
// Owned by the shell; the sales screen (sales.js, search.js, payment.js)
// lives in its mount points. Runs on the page's one thread.
(function (global, $) {
  'use strict';

  var UNKNOWN = '未知异常';
  var HANDOVER_SUBMITTING = '正在提交交接班....';
  var ENTER_GUARD_MS = 100;
  var ERROR2_WRAP = 16;

  var T = {
    emptyLogin: '帐号、密码不能为空！',
    loggingIn: '正在登录，请稍候...',
    offlineOffer: '暂时无法连接到云平台，是否尝试本地登录？',
    offlineWrong: '本地验证失败，请稍后重新尝试登录',
    offlineLogin: '本地登录',
    close: '关闭',
    ok: '确定',
    verifying: '正在验证，请稍候...',
    verifyFailed: '验证失败！',
    noBars: '没有获取到吧台列表，请登录云平台-进销存-基础设置-吧台设置 修改吧台后，重新运行进销存程序在再试！',
    barSaved: '配置保存成功！重启程序后生效。',
    saveFailed: '保存失败！',
    wrongLockPw: '密码错误!',
    current: '当前：',
    syncStart: '开始更新数据...',
    typesStart: '开始更新商品类型...',
    typesChanged: '正在更新商品类型...',
    typesDone: '更新商品类型完成',
    waresStart: '开始更新商品...',
    waresChanged: '正在更新商品...',
    waresDone: '更新商品完成',
    materialsStart: '开始更新物料...',
    materialsChanged: '正在更新物料...',
    materialsDone: '更新物料完成',
    wareStock: '检测到商品库存已改变，请重新交班',
    wareStockHint: '如果正在进行商品上下架操作，请等待操作完成后交班',
    materialStock: '检测到物料库存已改变，请重新交班',
    materialStockHint: '如果正在进行物料上下架操作，请等待操作完成后交班',
    orderSaved: '提交成功！',
    orderFailed: '提交失败！',
    printed: '打印成功！',
    printFailed: '打印失败！',
    online: '您的帐号处于本地登录状态，当前计算机已联网，是否立即重新登录？',
    later: '该功能将在后续版本中提供'
  };

  var ICON = { succ: '../PIC/146', error: '../PIC/147', fullScreen: '../PIC/143', restore: '../PIC/144' };

  // ---- state ------------------------------------------------------------------

  var config = null;          // the Config element of the last 2/1
  var session = { cashier: '', cafe: '', cafeId: '', cafePw: '', bar: '', barId: '', section: '' };
  var login = { account: '', password: '', local: false, bound: false, history: [] };
  var verify = { id: '', pw: '', reply: null, bars: [], pending: false };
  var fullScreen = false;
  var enterGuardUntil = 0;
  var mainOpen = [];          // dialogs on the main layer, oldest first
  var upperOpen = [];         // dialogs on the upper layer, oldest first
  var screens = {};           // screen name → opener, for the status bar's buttons
  var replaced = false;       // another page took the core's results over

  // ---- layers and dialogs -----------------------------------------------------------

  function el(id) {
    return document.getElementById(id);
  }

  function toElement(dialog) {
    return dialog && dialog.jquery ? dialog[0] : dialog;
  }

  function removeFrom(list, element) {
    var at = list.indexOf(element);
    if (at >= 0) list.splice(at, 1);
    return at >= 0;
  }

  // Newer dialogs of a layer sit above older ones.
  function stack(list, base) {
    for (var i = 0; i < list.length; i++) list[i].style.zIndex = String(base + i);
  }

  function refreshLayers() {
    el('mainLayer').classList.toggle('is-open', mainOpen.length > 0);
    el('upperLayer').classList.toggle('is-open', upperOpen.length > 0);
    stack(mainOpen, 110);
    stack(upperOpen, 210);
    if (!mainOpen.length && !upperOpen.length) focusSearch();
  }

  function openOn(list, element) {
    if (!element) return;
    removeFrom(list, element);
    list.push(element);
    element.classList.add('is-open');
    refreshLayers();
  }

  function closeOn(list, element) {
    if (!element) return;
    element.classList.remove('is-open');
    if (removeFrom(list, element)) refreshLayers();
  }

  function isOpen(id) {
    var element = el(id);
    return mainOpen.indexOf(element) >= 0 || upperOpen.indexOf(element) >= 0;
  }

  function focusSearch() {
    var box = el('searchBox');
    if (box && document.activeElement !== box) box.focus();
  }

  function focusLater(id) {
    global.setTimeout(function () {
      var field = el(id);
      if (field) field.focus();
    }, 0);
  }

  // ---- message dialogs -------------------------------------------------------------

  var tipsOk = null;
  var tipsClose = null;

  function closeTips() {
    tipsOk = null;
    tipsClose = null;
    closeOn(upperOpen, el('tipsDialog'));
  }

  // An "info" message is closed by the next dialog of the upper layer.
  function closeInfo() {
    if (isOpen('tipsDialog') && el('tipsDialog').classList.contains('tips-info')) closeTips();
  }

  // kind: "succ", "error", "info", "error2.0" or "" (see counter.css for the
  // looks). onOk runs after OK closed the dialog; onClose after the close
  // button did (nothing when left out).
  function tips(kind, text, onOk, onClose) {
    var dialog = el('tipsDialog');
    var message = String(text === undefined || text === null ? '' : text);
    kind = kind === undefined || kind === null ? '' : String(kind);
    dialog.className = 'dialog dialog-tips';
    var look = { succ: 'tips-succ', error: 'tips-error', info: 'tips-info', 'error2.0': 'tips-error2' }[kind] ||
      'tips-succ';
    dialog.classList.add(look);
    if (kind === 'error2.0' && message.length > ERROR2_WRAP) dialog.classList.add('tips-narrow');
    if (kind === 'info' && message === HANDOVER_SUBMITTING) dialog.classList.add('tips-noclose');
    el('tipsIcon').src = kind === 'error' || kind === 'error2.0' ? ICON.error : ICON.succ;
    el('tipsText').textContent = message;
    tipsOk = typeof onOk === 'function' ? onOk : null;
    tipsClose = typeof onClose === 'function' ? onClose : null;
    // "未知异常" means the page lost the core: only a new host helps.
    if (kind === 'error' && message === UNKNOWN) tipsOk = restartHost;
    // The Enter that opened this dialog must not close it at once.
    enterGuardUntil = Date.now() + ENTER_GUARD_MS;
    openOn(upperOpen, dialog);
    if (kind !== 'info') el('tipsOk').focus();
  }

  function pressTipsOk() {
    var then = tipsOk;
    closeTips();
    if (then) then();
  }

  function pressTipsClose() {
    var then = tipsClose;
    closeTips();
    if (then) then();
  }

  function titleTips(title, hint) {
    closeInfo();
    el('titleTipsTitle').textContent = String(title === undefined ? '' : title);
    el('titleTipsHint').textContent = String(hint === undefined ? '' : hint);
    openOn(upperOpen, el('titleTipsDialog'));
    el('titleTipsOk').focus();
  }

  var confirmYes = null;
  var confirmNo = null;

  // A question with two buttons (default labels "确定" and "关闭").
  function confirm(text, onYes, yesLabel, noLabel, onNo) {
    closeInfo();
    el('confirmText').textContent = String(text);
    el('confirmYes').textContent = yesLabel || T.ok;
    el('confirmNo').textContent = noLabel || T.close;
    confirmYes = typeof onYes === 'function' ? onYes : null;
    confirmNo = typeof onNo === 'function' ? onNo : null;
    openOn(upperOpen, el('confirmDialog'));
  }

  function answerConfirm(yes) {
    var then = yes ? confirmYes : confirmNo;
    confirmYes = confirmNo = null;
    closeOn(upperOpen, el('confirmDialog'));
    if (then) then();
  }

  // ---- window ------------------------------------------------------------------

  function restartHost() {
    Core.restartHost();
  }

  function toggleFullScreen() {
    var reply = fullScreen ? Core.restoreHost() : Core.maximizeHost();
    if (!reply) return;
    fullScreen = !fullScreen;
    var icon = el('fullScreenIcon');
    icon.src = fullScreen ? ICON.restore : ICON.fullScreen;
    el('btnFullScreen').title = fullScreen ? '还原' : '全屏';
  }

  // ---- settings ----------------------------------------------------------------------

  // 2/1: the Config element, kept for Page.settings(); null when unreadable.
  function reloadSettings() {
    var doc = Core.getConfig();
    var found = Xml.first(doc, 'Config');
    if (found) config = found;
    return found;
  }

  function saveSettings(element) {
    return Core.setConfig(new XMLSerializer().serializeToString(element));
  }

  function sytem(name) {
    return Xml.attr(Xml.first(config, 'Sytem'), name);
  }

  function fillFromSettings() {
    if (!reloadSettings()) return;
    var link = sytem('modifyPwURL');
    if (link) el('modifyPwLink').setAttribute('href', link);
    var version = sytem('version');
    el('statusVersion').textContent = version ? '版本 ' + version : '';
    el('loginVersion').textContent = version ? '版本 ' + version : '';
    var receipt = Xml.first(config, 'XiaoPiaoPrint');
    if (global.Payment && typeof Payment.setReceiptTexts === 'function') {
      Payment.setReceiptTexts(Xml.attr(receipt, 'title'), Xml.attr(receipt, 'tail'));
    }
    var user = Xml.first(config, 'User');
    if (Xml.attr(user, 'savepw') === '1') {
      el('loginPassword').value = Xml.attr(user, 'pw');
      el('savePassword').checked = true;
      login.history = Xml.all(Xml.first(user, 'LoginHistory'), 'Item').map(function (item) {
        return { id: Xml.attr(item, 'id'), pw: Xml.attr(item, 'pw') };
      });
    }
    el('loginAccount').value = Xml.attr(user, 'id');
    fillAccountList();
  }

  function workSections() {
    var list = sytem('worksectionlist');
    return list ? list.split(',') : [];
  }

  // ---- status bar -------------------------------------------------------------------

  function showSession() {
    el('statusText').textContent = T.current + session.bar + ' | ' + session.section + ' | ' + session.cashier;
    el('cafeName').textContent = session.cafe;
    el('lockCashier').textContent = session.cashier;
  }

  // ---- handovers waiting to be sent ------------------------------------------

  var UNSENT_POLL_MS = 10000;
  var unsentTimer = null;

  // The status bar counts the closed shifts stored here that the server has
  // not taken yet (5/4); while there are any it looks again every ten
  // seconds, as often as the keep-alive sends them.
  function refreshUnsent() {
    global.clearTimeout(unsentTimer);
    unsentTimer = null;
    var doc = Core.queryUnsentWorkSections();
    var counts = Xml.first(doc, 'UnsentWorkSections');
    if (!Xml.ok(doc) || !counts) return;
    var ware = parseInt(Xml.attr(counts, 'ware'), 10) || 0;
    var material = parseInt(Xml.attr(counts, 'material'), 10) || 0;
    var waiting = ware + material;
    var shown = el('statusUnsent');
    shown.hidden = waiting === 0;
    shown.textContent = waiting ? '待上传交班：' + waiting : '';
    shown.title = waiting ? '收银交班 ' + ware + ' 条、物料交班 ' + material + ' 条已保存在本机，网络恢复后自动上传' : '';
    if (waiting) unsentTimer = global.setTimeout(refreshUnsent, UNSENT_POLL_MS);
  }

  function showSalesScreen() {
    el('salesScreen').classList.remove('screen-hidden');
  }

  // ---- login ---------------------------------------------------------------------------

  function setLoginStatus(text, busy) {
    el('loginStatusText').textContent = text || '';
    el('loginStatus').classList.toggle('is-busy', !!busy);
  }

  function fillAccountList() {
    var list = el('accountList');
    list.textContent = '';
    login.history.forEach(function (entry) {
      var item = document.createElement('li');
      item.textContent = entry.id;
      item.addEventListener('mousedown', function (event) {
        event.preventDefault();
        el('loginAccount').value = entry.id;
        el('loginPassword').value = entry.pw;
        showAccountList(false);
        el('loginPassword').focus();
      });
      list.appendChild(item);
    });
    el('btnAccountList').disabled = !login.history.length;
  }

  function showAccountList(show) {
    el('accountList').classList.toggle('is-open', show && login.history.length > 0);
  }

  function openLogin() {
    Page.openDialog(el('loginDialog'));
    focusLater(el('loginAccount').value ? 'loginPassword' : 'loginAccount');
  }

  function pressLogin() {
    var account = el('loginAccount').value;
    var password = el('loginPassword').value;
    if (!account || !password) {
      tips('error', T.emptyLogin);
      return;
    }
    startLogin(account, password, false);
  }

  function startLogin(account, password, local) {
    login.account = account;
    login.password = password;
    login.local = local;
    el('passwordHint').classList.remove('is-open');
    var doc = Core.userLogin(Xml.element('LoginUser', { id: account, pw: password, local: local ? '1' : '0' }));
    if (!doc) return;
    el('btnLogin').disabled = true;
    setLoginStatus(T.loggingIn, true);
  }

  function offerOffline(text) {
    confirm(text, function () {
      startLogin(login.account, login.password, true);
    }, T.offlineLogin, T.close);
  }

  function onUserLogin(doc) {
    var reply = Xml.first(doc, 'LoginUser');
    var local = Xml.attr(reply, 'local') ? Xml.attr(reply, 'local') === '1' : login.local;
    if (Xml.attr(reply, 'ret') !== '1') {
      loginFailed(Xml.attr(reply, 'message'), local);
      return;
    }
    session.cafeId = Xml.attr(reply, 'netbarid');
    session.cafePw = Xml.attr(reply, 'netbarpw');
    session.barId = Xml.attr(reply, 'barid');
    session.bar = Xml.attr(reply, 'barname');
    login.bound = Xml.attr(reply, 'bindbar') === '1';
    if (local) {
      offlineStart();
      return;
    }
    rememberAccount();
    if (login.bound) {
      Core.netbarLogin(Xml.element('LoginNetbar', { id: session.cafeId, pw: session.cafePw }));
    } else {
      openBarDialog();
    }
  }

  function loginFailed(message, local) {
    el('btnLogin').disabled = false;
    setLoginStatus('', false);
    if (message === 'login timeout') {
      offerOffline(T.offlineOffer);
    } else if (message === 'wrong password') {
      if (local) offerOffline(T.offlineWrong);
      else el('passwordHint').classList.add('is-open');
    } else if (local) {
      offerOffline(message);
    } else {
      tips('error', message);
    }
  }

  // The account (and the password, as the box says) into the settings.
  function rememberAccount() {
    var settings = reloadSettings();
    var user = Xml.first(settings, 'User');
    if (!user) return;
    user.setAttribute('savepw', el('savePassword').checked ? '1' : '0');
    user.setAttribute('id', login.account);
    user.setAttribute('pw', login.password);
    saveSettings(settings);
  }

  // The café login ("cb-1-3"): from the login when the bar is bound, else
  // the bar-binding dialog's verification.
  function onNetbarLogin(doc) {
    var reply = Xml.first(doc, 'LoginNetbar');
    var ok = Xml.attr(reply, 'ret') === '1';
    var fromBarDialog = verify.pending;
    verify.pending = false;
    closeInfo();
    if (ok && login.bound && !fromBarDialog) {
      cafeLoggedIn(reply);
    } else if (ok) {
      showBars(reply);
    } else {
      el('btnBarVerify').disabled = false;
      setLoginStatus('', false);
      openBarDialog();
      tips('error', T.verifyFailed);
    }
  }

  function cafeLoggedIn(reply) {
    session.bar = Xml.attr(reply, 'barname');
    session.barId = Xml.attr(reply, 'barid');
    session.section = Xml.attr(reply, 'currentworksection');
    session.cashier = Xml.attr(reply, 'cashier');
    session.cafe = Xml.attr(reply, 'netbarname');
    if (Xml.attr(reply, 'netbarid')) session.cafeId = Xml.attr(reply, 'netbarid');
    showSession();
    var saved = Core.saveNetbarInfo(Xml.element('SaveNetbarLogin', {
      id: session.cafeId,
      pw: session.cafePw,
      netbarname: session.cafe,
      barname: session.bar,
      barid: session.barId,
      cashier: session.cashier,
      currentworksection: session.section
    }));
    // A damaged store set aside, or a disk too full to open it.
    if (saved && Xml.errString(saved)) tips('error', Xml.errString(saved));
    Core.startKeepAlive();
    Core.startBarcodeMonitor();
    // The catalogue of the store at once: a page loaded again while the
    // keep-alive runs hears of no change until the server has one.
    Sales.loadTypes();
    Sales.loadWares();
    Sales.loadTastes();
    refreshUnsent();
  }

  // After an offline login: the café of the last online login, from the store.
  function offlineStart() {
    var doc = Core.queryNetbarInfo(Xml.element('LoadNetbarLogin', { userid: login.account }));
    if (!doc) return;
    var info = Xml.first(doc, 'LoadNetbarLogin');
    if (!Xml.ok(doc) || !info) {
      el('btnLogin').disabled = false;
      setLoginStatus('', false);
      offerOffline(Xml.errString(doc) || T.offlineWrong);
      return;
    }
    if (Xml.errString(doc)) tips('error', Xml.errString(doc));
    session.cafeId = Xml.attr(info, 'id');
    session.cafePw = Xml.attr(info, 'pw');
    session.cafe = Xml.attr(info, 'netbarname');
    session.bar = Xml.attr(info, 'barname');
    session.barId = Xml.attr(info, 'barid');
    session.cashier = Xml.attr(info, 'cashier');
    session.section = Xml.attr(info, 'currentworksection');
    showSession();
    Core.startKeepAlive();
    Core.startBarcodeMonitor();
    Sales.loadTypes();
    global.setTimeout(function () {
      Sales.loadWares();
      Sales.loadTastes();
      showSalesScreen();
      Page.closeDialog(el('loginDialog'));
      refreshUnsent();
    }, 1000);
  }

  // ---- bar binding --------------------------------------------------------------------

  function openBarDialog() {
    Page.closeDialog(el('loginDialog'));
    Page.openDialog(el('barDialog'));
    focusLater(el('barNetbarId').value ? 'barNetbarPw' : 'barNetbarId');
  }

  function barListShown() {
    return el('barListBox').classList.contains('is-open');
  }

  function pressVerify() {
    var id = el('barNetbarId').value;
    var pw = el('barNetbarPw').value;
    if (!id || !pw) {
      tips('error', T.emptyLogin);
      return;
    }
    verify.id = id;
    verify.pw = pw;
    if (!Core.netbarLogin(Xml.element('LoginNetbar', { id: id, pw: pw }))) return;
    verify.pending = true;
    tips('info', T.verifying);
  }

  function showBars(reply) {
    verify.reply = reply;
    verify.bars = Xml.all(reply, 'Item').map(function (item) {
      return { id: Xml.attr(item, 'id'), name: Xml.attr(item, 'name') };
    });
    el('btnBarVerify').disabled = true;
    var list = el('barList');
    list.textContent = '';
    verify.bars.forEach(function (bar, index) {
      var item = document.createElement('li');
      var label = document.createElement('label');
      var radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'bar';
      radio.value = String(index);
      radio.checked = index === 0;
      var name = document.createElement('span');
      name.textContent = bar.name;
      label.appendChild(radio);
      label.appendChild(name);
      item.appendChild(label);
      list.appendChild(item);
    });
    el('barListEmpty').classList.toggle('is-open', !verify.bars.length);
    el('barListBox').classList.add('is-open');
    openBarDialog();
  }

  function chosenBar() {
    var radio = document.querySelector('#barList input[name="bar"]:checked');
    return radio ? verify.bars[Number(radio.value)] : null;
  }

  function pressBarSave() {
    var bar = chosenBar();
    if (!verify.bars.length || !bar) {
      tips('error', T.noBars);
      return;
    }
    var reply = verify.reply;
    var doc = Core.saveNetbarInfo(Xml.element('SaveNetbarLogin', {
      id: verify.id,
      pw: verify.pw,
      netbarname: Xml.attr(reply, 'netbarname'),
      barname: bar.name,
      barid: bar.id,
      cashier: Xml.attr(reply, 'cashier'),
      currentworksection: Xml.attr(reply, 'currentworksection')
    }));
    if (!doc) return;
    if (Xml.ok(doc)) {
      tips(Xml.errString(doc) ? 'error' : 'succ', Xml.errString(doc) || T.barSaved,
        function () { Core.closeHost(); });
    } else {
      tips('error', Xml.errString(doc) || T.saveFailed);
    }
  }

  function closeBarDialog() {
    Page.closeDialog(el('barDialog'));
    if (!session.cashier) {
      el('btnLogin').disabled = false;
      setLoginStatus('', false);
      openLogin();
    }
  }

  // ---- lock screen ------------------------------------------------------------------

  function openLock() {
    el('lockCashier').textContent = session.cashier;
    el('lockPassword').value = '';
    Page.openDialog(el('lockDialog'));
    focusLater('lockPassword');
  }

  function pressUnlock() {
    var doc = Core.verifyUserPw(Xml.element('CheckLockPW', { pw: el('lockPassword').value }));
    if (!doc) return;
    if (Xml.ok(doc)) {
      el('lockPassword').value = '';
      Page.closeDialog(el('lockDialog'));
    } else {
      tips('error', T.wrongLockPw);
    }
  }

  // ---- keys --------------------------------------------------------------------------

  function topMain() {
    return mainOpen.length ? mainOpen[mainOpen.length - 1] : null;
  }

  function click(id) {
    var button = el(id);
    if (button && !button.disabled) button.click();
  }

  // Enter in the shell's own dialogs; true when it was taken.
  function enterInShell(event) {
    if (upperOpen.length) {
      var top = upperOpen[upperOpen.length - 1];
      if (top.id === 'tipsDialog' && !top.classList.contains('tips-info')) pressTipsOk();
      else if (top.id === 'titleTipsDialog') closeOn(upperOpen, top);
      else if (top.id === 'confirmDialog' && event.target && event.target.id === 'confirmNo') answerConfirm(false);
      else if (top.id === 'confirmDialog' && event.target && event.target.id === 'confirmYes') answerConfirm(true);
      // The Enter that closed a message must not press what lies behind it.
      enterGuardUntil = Date.now() + ENTER_GUARD_MS;
      return true;
    }
    var main = topMain();
    if (!main) return false;
    if (main.id === 'loginDialog') {
      showAccountList(false);
      click('btnLogin');
    } else if (main.id === 'barDialog') {
      click(barListShown() ? 'btnBarSave' : 'btnBarVerify');
    } else if (main.id === 'lockDialog') {
      click('btnUnlock');
    } else {
      return false;
    }
    return true;
  }

  function swallow(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // Captured before any other script's key handlers.
  function onKeyDown(event) {
    // A page another window replaced takes no input but its one button.
    if (replaced) {
      if (event.target && event.target.id !== 'btnTakeOver') swallow(event);
      return;
    }
    var enter = event.key === 'Enter' || event.keyCode === 13;
    if (enter && Date.now() < enterGuardUntil) {
      swallow(event);
      return;
    }
    if (enter && event.ctrlKey) {
      if (!Page.modalShown() && global.Sales && Sales.rows().length) {
        swallow(event);
        Payment.open();
      }
      return;
    }
    if (enter && enterInShell(event)) {
      swallow(event);
      return;
    }
    // With nothing modal open every key belongs to the search box.
    if (!Page.modalShown()) focusSearch();
  }

  // ---- callbacks ------------------------------------------------------------------------

  function status(text, busy) {
    return function () {
      setLoginStatus(text, busy);
    };
  }

  function onMaterialsDone() {
    setLoginStatus(T.materialsDone, false);
    if (upperOpen.length) return;
    if (isOpen('loginDialog')) {
      showSalesScreen();
      Page.closeDialog(el('loginDialog'));
    }
  }

  function onOnline() {
    confirm(T.online, restartHost);
  }

  // "cb-3-2": the work sections changed; an open cashier handover offers
  // the new list.
  function onSettingsChanged() {
    if (!reloadSettings()) return;
    if (global.Handover) Handover.refillSections();
  }

  // "cb-3-3": the bar was renamed; the status bar and an open handover
  // screen's header show the new name.
  function onBarNameChanged() {
    if (!reloadSettings()) return;
    session.bar = Xml.attr(Xml.first(config, 'ActiveNetbar'), 'barname');
    if (session.cashier) showSession();
    if (global.Handover) Handover.showBar(session.bar);
    if (global.Material) Material.showBar(session.bar);
  }

  function onScanned(text) {
    if (Page.modalShown()) return;
    var code = String(text).trim();
    if (code) Search.scanned(code);
  }

  function onResultTips(success, failure) {
    return function (doc) {
      if (Xml.ok(doc)) tips('succ', success);
      else tips('error', failure);
    };
  }

  // A print's result: the core names why a form did not print.
  function printResult(doc) {
    if (Xml.ok(doc)) tips('succ', Xml.errString(doc) || T.printed);
    else tips('error', Xml.errString(doc) || T.printFailed);
  }

  function onWareOrderSaved(doc) {
    if (Xml.ok(doc) && typeof Page.onOrderSaved === 'function') Page.onOrderSaved();
    onResultTips(T.orderSaved, T.orderFailed)(doc);
  }

  function whenScreen(name, title, hint) {
    return function () {
      if (Page.openScreen === name) titleTips(title, hint);
    };
  }

  var C = Core.codes;
  Core.on(C.checkout, function (doc) { Payment.onResult(doc); });
  Core.on(C.userLogin, onUserLogin);
  Core.on(C.netbarLogin, onNetbarLogin);
  Core.on(C.setWareOrder, onWareOrderSaved);
  Core.on(C.printTestPage, printResult);
  Core.on(C.syncStart, status(T.syncStart, true));
  Core.on(C.typesStart, status(T.typesStart, true));
  Core.on(C.typesChanged, function () { setLoginStatus(T.typesChanged, true); Sales.loadTypes(); });
  Core.on(C.typesDone, status(T.typesDone, true));
  Core.on(C.waresStart, status(T.waresStart, true));
  Core.on(C.waresChanged, function () { setLoginStatus(T.waresChanged, true); Sales.loadWares(); });
  Core.on(C.waresDone, status(T.waresDone, true));
  Core.on(C.tastesChanged, function () { Sales.loadTastes(); });
  Core.on(C.wareStockChanged, whenScreen('cashierHandover', T.wareStock, T.wareStockHint));
  Core.on(C.materialStockChanged, whenScreen('materialHandover', T.materialStock, T.materialStockHint));
  Core.on(C.materialsStart, status(T.materialsStart, true));
  Core.on(C.materialsChanged, function () { setLoginStatus(T.materialsChanged, true); Core.getMaterial(); });
  Core.on(C.materialsDone, onMaterialsDone);
  Core.on(C.syncWorkSections, onSettingsChanged);
  Core.on(C.syncBarName, onBarNameChanged);
  Core.on(C.scanned, onScanned);
  Core.on(C.online, onOnline);

  // ---- binding ----------------------------------------------------------------------------

  function on(id, fn) {
    el(id).addEventListener('click', fn);
  }

  function openScreenOrLater(name) {
    return function () {
      if (typeof screens[name] === 'function') screens[name]();
      else tips('', T.later);
    };
  }

  function bindControls() {
    on('btnClose', function () { Core.closeHost(); });
    on('btnMinimise', function () { Core.minimizeHost(); });
    on('btnFullScreen', toggleFullScreen);
    on('btnHelp', function () { Core.openHelp(); });
    on('btnLogin', pressLogin);
    // The list button must not take the focus (and so close the list) first.
    el('btnAccountList').addEventListener('mousedown', function (event) { event.preventDefault(); });
    on('btnAccountList', function () {
      showAccountList(!el('accountList').classList.contains('is-open'));
    });
    el('loginAccount').addEventListener('blur', function () { showAccountList(false); });
    on('btnBarVerify', pressVerify);
    on('btnBarSave', pressBarSave);
    on('btnBarClose', closeBarDialog);
    on('btnUnlock', pressUnlock);
    on('btnLock', openLock);
    on('btnSettings', openScreenOrLater('settings'));
    on('btnSalesRecords', openScreenOrLater('salesRecords'));
    on('btnMaterialHandover', openScreenOrLater('materialHandover'));
    on('btnCashierHandover', openScreenOrLater('cashierHandover'));
    on('tipsOk', pressTipsOk);
    on('tipsClose', pressTipsClose);
    on('titleTipsOk', function () { closeOn(upperOpen, el('titleTipsDialog')); });
    on('titleTipsClose', function () { closeOn(upperOpen, el('titleTipsDialog')); });
    on('confirmYes', function () { answerConfirm(true); });
    on('confirmNo', function () { answerConfirm(false); });
    on('confirmClose', function () { answerConfirm(false); });
    // The window's strip drags the window: no text selection there.
    el('titleBar').addEventListener('mousedown', function (event) {
      if (!event.target.closest('button')) event.preventDefault();
    });
    // No browser menu at the counter.
    document.addEventListener('contextmenu', function (event) {
      if (!event.target.closest('input')) event.preventDefault();
    });
  }

  // The bridge heard that another window or tab of this counter registered:
  // results now go there, so this page stops (its calls would be answered
  // here and their results shown there). Loading again takes them back.
  function onReplaced() {
    replaced = true;
    global.clearTimeout(unsentTimer);
    el('replacedLayer').hidden = false;
    el('btnTakeOver').focus();
  }

  function start() {
    global.addEventListener('tillora-replaced', onReplaced);
    on('btnTakeOver', function () { global.location.reload(); });
    Core.register();
    bindControls();
    fillFromSettings();
    document.addEventListener('keydown', onKeyDown, true);
    openLogin();
  }

  var Page = {
    tips: tips,
    closeTips: closeTips,
    titleTips: titleTips,
    confirm: confirm,

    // The main layer: dialogs of the screens (payment, records, …).
    openDialog: function (dialog) {
      closeInfo();
      openOn(mainOpen, toElement(dialog));
    },
    closeDialog: function (dialog) {
      closeOn(mainOpen, toElement(dialog));
    },

    // Either layer shown.
    modalShown: function () {
      return mainOpen.length > 0 || upperOpen.length > 0;
    },

    // The Config element of the last 2/1; reloadSettings reads it afresh.
    settings: function () {
      return config;
    },
    reloadSettings: reloadSettings,
    workSections: workSections,

    // The bar-binding dialog, as the settings' "关联吧台" opens it.
    openBarBinding: openBarDialog,

    // Who is working where: cashier, cafe, cafeId, bar, barId, section.
    session: session,

    // The screen of the status bar's buttons that is open now
    // ('cashierHandover', 'materialHandover', 'salesRecords', 'settings'),
    // '' for the sales screen; its screen sets it and clears it again.
    openScreen: '',

    // A screen's opener for its status-bar button ('settings', 'salesRecords',
    // 'materialHandover', 'cashierHandover').
    registerScreen: function (name, opener) {
      screens[name] = opener;
    },

    // Called after "cb-1-8" succeeded, before "提交成功！" (the ordering
    // dialog closes itself here).
    onOrderSaved: null,

    // "打印成功！", or why a form did not print.
    printResult: printResult,

    // The status bar's count of handovers waiting to be sent, read afresh.
    refreshUnsent: refreshUnsent
  };

  global.Page = Page;
  $(start);
})(window, jQuery);
