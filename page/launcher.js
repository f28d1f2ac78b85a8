// The launcher page: shows the patch progress the launcher sends through the global functions
// below, and asks the launcher for actions through cefQuery. No framework; all state lives in
// LauncherPage.state so that the view can be rebuilt from it.
(function () {
  'use strict';

  var $ = function (id) { return document.getElementById(id); };

  var state = {
    progress: 0, fileProgress: 0, buttonState: null, sizeFull: '0.00KB', sizeNow: '0.00 B',
    speed: '0.00KB/s', time: '--:--', message: '', message2: '', version: '', mac: '',
    mini: false, capsLock: false, alreadyRunning: false, server: '', language: 'EN',
    steam: false, options: null, launcherKey: '', snsLoginPort: ''
  };

  // ---- requests to the launcher -----------------------------------------------------------
  function send(request, onSuccess, onFailure) {
    if (typeof window.cefQuery !== 'function') {
      console.warn('launcher channel unavailable: ' + request);
      return;
    }
    window.cefQuery({
      request: request,
      persistent: false,
      onSuccess: function (response) { if (onSuccess) onSuccess(response); },
      onFailure: function (code, message) {
        console.warn('request failed (' + code + '): ' + message);
        if (onFailure) onFailure(code, message);
      }
    });
  }

  function toast(text, isError) {
    var el = $('toast');
    el.textContent = text;
    el.className = 'toast' + (isError ? ' error' : '');
    clearTimeout(toast.timer);
    toast.timer = setTimeout(function () { el.className = 'toast hidden'; }, 4500);
  }

  function signedIn(error) {
    if (error) toast('Sign-in failed (' + error + ').', true);
    else toast('Signed in.');
  }

  function clampPercent(n) {
    n = Number(n);
    if (!isFinite(n)) return 0;
    return Math.max(0, Math.min(100, Math.round(n)));
  }

  // ---- view ---------------------------------------------------------------------------------
  var BUTTON = {
    // state: [label, sub text, data-state, enabled]
    'null': ['UPDATE', 'Check for updates', 'idle', true],
    '0': ['PLAY', 'Game is up to date', 'ready', true],
    '1': ['INSTALLING', 'Downloading the game client', 'busy', false],
    '2': ['UPDATING', 'Please wait', 'busy', false],
    '-2': ['RETRY', 'The last update failed', 'failed', true]
  };

  function renderButton() {
    var b = BUTTON[String(state.buttonState)] || BUTTON['null'];
    var button = $('btn-patch');
    button.querySelector('.play-label').textContent = b[0];
    button.querySelector('.play-sub').textContent =
        state.alreadyRunning && state.buttonState === 0 ? 'The game is already running' : b[1];
    button.dataset.state = b[2];
    button.disabled = !b[3] || (state.alreadyRunning && state.buttonState === 0);
  }

  function renderBars() {
    $('bar-total').style.width = state.progress + '%';
    $('pct-total').textContent = state.progress + '%';
    $('bar-file').style.width = state.fileProgress + '%';
    $('pct-file').textContent = state.fileProgress + '%';
  }

  // ---- functions the launcher calls -----------------------------------------------------
  var api = {
    setDownloadProgress: function (n) { state.progress = clampPercent(n); renderBars(); },
    setFileDownloadProgress: function (n) { state.fileProgress = clampPercent(n); renderBars(); },
    setPatchButtonState: function (n) {
      state.buttonState = Number(n);
      if (state.buttonState === 2 || state.buttonState === 1) state.alreadyRunning = false;
      renderButton();
    },
    setDownloadFileSizeFull: function (t) { state.sizeFull = String(t); $('size-full').textContent = state.sizeFull; },
    setDownloadFileSizeNow: function (t) { state.sizeNow = String(t); $('size-now').textContent = state.sizeNow; },
    setDownloadSpeed: function (t) { state.speed = String(t); $('speed').textContent = state.speed; },
    setPatchTime: function (t) { state.time = String(t); $('time-left').textContent = state.time; },
    setMessageText: function (t) { state.message = String(t); $('message-text').textContent = state.message; },
    setMessageText2: function (t, n) {
      state.message2 = String(t);
      $('message-text2').textContent = state.message2;
      $('message-text2').dataset.kind = String(n);
    },
    setVersion: function (t) { state.version = String(t); $('version').textContent = state.version || '\u2013'; },
    setMacAddr: function (t) { state.mac = String(t); },
    setLauncherDisplayMode: function (mini) {
      state.mini = mini === true || mini === 'true';
      $('app').classList.toggle('mini', state.mini);
    },
    setCapsLock: function (on) {
      state.capsLock = on === true || on === 'true';
      $('capslock').classList.toggle('hidden', !state.capsLock);
    },
    alreadyRun: function (n) {
      state.alreadyRunning = Number(n) === 1;
      if (state.alreadyRunning) toast('The game is already running.');
      renderButton();
    },
    GetSelectServer: function (t) {
      state.server = t === undefined ? '' : String(t);
      $('server-name').textContent = state.server || 'Default';
      var select = $('server-select');
      for (var i = 0; i < select.options.length; ++i) {
        if (select.options[i].value === state.server) select.selectedIndex = i;
      }
    },
    reqSelectServer: function () { toast('Choose a server to continue.'); },
    getAutoPlay: function () { if (state.buttonState === 0 && !state.alreadyRunning) api.startGame(); },
    bindOption: function (json) {
      try {
        state.options = readOptionDocument(json);
      } catch (e) {
        state.options = null;
        console.error('option document unreadable: ' + e);
      }
      renderOptions();
    },
    getLanguage: function (code, fromSteam) {
      state.language = String(code);
      state.steam = fromSteam === true || fromSteam === 'true';
      var select = $('language-select');
      for (var i = 0; i < select.options.length; ++i) {
        if (select.options[i].value === state.language) select.selectedIndex = i;
      }
    },
    getResetUserCache: function (n) {
      if (Number(n) === 0) toast('Local cache cleared.');
      else toast('The cache could not be cleared (error ' + n + ').', true);
    },
    setLauncherKey: function (t) { state.launcherKey = String(t); },
    setHardware: function (data, result, extra) {
      if (Number(result) !== 0) toast('Sign-in support is unavailable (' + result + ').', true);
    },
    setSteam: function (ok, ticket) { state.steam = ok === true || ok === 'true'; },
    setSteamGuarde: function (flag) { state.steamGuard = String(flag) === '1'; },
    // Sign-in results: an empty error text means the provider's code came back.
    googleOAuthBack: function (state, code, error) { signedIn(error); },
    snsOAuthBack: function (provider, code, state, error) { signedIn(error); },
    twitterOAuthBack: function (provider, token, verifier, error) { signedIn(error); },
    setSnsLoginPort: function (provider, port) { state.snsLoginPort = String(port); },
    startGame: function () { send('Start'); }
  };

  // ---- option dialog -----------------------------------------------------------------------
  // The launcher's option document: {"default": {...}, "select": {...}, "selectList": {...}} with
  // every value a text. "select" holds the current choices, "selectList" the choices offered per
  // option (in the order given), "default" what the Defaults button restores.
  var OPTION_FIELDS = [
    // [key, label]; also the order of the option text sent back, which the launcher requires.
    ['resolution', 'Resolution'],
    ['windowMode', 'Window mode'],
    ['graphicOption', 'Graphics quality'],
    ['textureQuality', 'Texture quality'],
    ['adaptorIndex', 'Graphics adapter'],
    ['audioResourceType', 'Voice language'],
    ['launcherResourceType', 'Client language'],
    ['launcherRetain', 'Keep the launcher open'],
    ['launcherMiniMode', 'Small launcher window']
  ];

  // JSON.parse orders number-like keys numerically; the document's own order is the one to show,
  // so objects are read into lists of [key, value] pairs.
  function parseOrdered(text) {
    var at = 0;
    function fail() { throw new SyntaxError('bad option document at ' + at); }
    function blank() { while (at < text.length && ' \t\r\n'.indexOf(text[at]) >= 0) ++at; }
    function string() {
      var end = at + 1, escaped = false;
      for (; end < text.length; ++end) {
        if (escaped) escaped = false;
        else if (text[end] === '\\') escaped = true;
        else if (text[end] === '"') break;
      }
      if (end >= text.length) fail();
      var value = JSON.parse(text.slice(at, end + 1));
      at = end + 1;
      return value;
    }
    function value() {
      blank();
      if (text[at] === '{') {
        ++at;
        var pairs = [];
        blank();
        if (text[at] === '}') { ++at; return pairs; }
        for (;;) {
          blank();
          if (text[at] !== '"') fail();
          var key = string();
          blank();
          if (text[at++] !== ':') fail();
          pairs.push([key, value()]);
          blank();
          if (text[at] === ',') { ++at; continue; }
          if (text[at] === '}') { ++at; return pairs; }
          fail();
        }
      }
      if (text[at] === '"') return string();
      var rest = /^(-?\d+(\.\d+)?|true|false|null)/.exec(text.slice(at));
      if (!rest) fail();
      at += rest[0].length;
      return JSON.parse(rest[0]);
    }
    var result = value();
    blank();
    if (at !== text.length) fail();
    return result;
  }

  function lookup(pairs, key) {
    if (!Array.isArray(pairs)) return undefined;
    for (var i = 0; i < pairs.length; ++i) if (pairs[i][0] === key) return pairs[i][1];
    return undefined;
  }

  function readOptionDocument(json) {
    var doc = parseOrdered(typeof json === 'string' ? json : JSON.stringify(json));
    var select = lookup(doc, 'select');
    if (!Array.isArray(select)) throw new SyntaxError('no "select" object');
    return { defaults: lookup(doc, 'default') || [], select: select, lists: lookup(doc, 'selectList') || [] };
  }

  function optionControl(key, current, choices) {
    var control;
    if (Array.isArray(choices)) {
      control = document.createElement('select');
      var found = false;
      choices.forEach(function (choice) {
        var option = document.createElement('option');
        option.value = String(choice[0]);
        option.textContent = String(choice[1]);
        if (option.value === current) found = true;
        control.appendChild(option);
      });
      if (!found) {
        // The current choice is not offered (a resolution this screen does not list): keep it.
        var keep = document.createElement('option');
        keep.value = current;
        keep.textContent = key === 'resolution' ? 'Current' : 'Current (' + current + ')';
        control.insertBefore(keep, control.firstChild);
      }
      control.value = current;
    } else {
      control = document.createElement('input');
      control.type = 'checkbox';
      control.checked = current !== '0' && current !== '';
    }
    control.dataset.key = key;
    return control;
  }

  function controlValue(control) {
    if (control.type === 'checkbox') return control.checked ? '1' : '0';
    return control.value;
  }

  function setControlValue(control, value) {
    if (control.type === 'checkbox') control.checked = value !== '0' && value !== '';
    else if (Array.prototype.some.call(control.options, function (o) { return o.value === value; })) control.value = value;
  }

  function renderOptions() {
    var list = $('options-list');
    list.textContent = '';
    var doc = state.options;
    if (!doc) {
      var p = document.createElement('p');
      p.className = 'muted';
      p.textContent = 'No options available.';
      list.appendChild(p);
      return;
    }
    OPTION_FIELDS.forEach(function (field) {
      var current = lookup(doc.select, field[0]);
      if (current === undefined) return;
      var row = document.createElement('label');
      row.className = 'option-row';
      var name = document.createElement('span');
      name.textContent = field[1];
      row.appendChild(name);
      row.appendChild(optionControl(field[0], String(current), lookup(doc.lists, field[0])));
      list.appendChild(row);
    });
  }

  function restoreDefaultOptions() {
    if (!state.options) return;
    var controls = $('options-list').querySelectorAll('[data-key]');
    for (var i = 0; i < controls.length; ++i) {
      var value = lookup(state.options.defaults, controls[i].dataset.key);
      if (value !== undefined) setControlValue(controls[i], String(value));
    }
  }

  // "key=value:" for every option shown, in the launcher's order; values are decimal numbers.
  function optionText() {
    var text = '';
    OPTION_FIELDS.forEach(function (field) {
      var control = $('options-list').querySelector('[data-key="' + field[0] + '"]');
      if (!control) return;
      var value = controlValue(control);
      if (/^-?\d+$/.test(value)) text += field[0] + '=' + value + ':';
    });
    return text;
  }

  // ---- user actions -------------------------------------------------------------------------
  function onPatchButton() {
    if (state.buttonState === 0) {
      api.startGame();
    } else {
      api.setPatchButtonState(2);
      send('Patch');
    }
  }

  function closeMenu() { $('settings-menu').classList.add('hidden'); }

  function wire() {
    $('btn-patch').addEventListener('click', onPatchButton);
    $('btn-close').addEventListener('click', function () { send('Close'); });
    $('btn-minimize').addEventListener('click', function () { send('Hide'); });
    $('btn-settings').addEventListener('click', function (e) {
      e.stopPropagation();
      $('settings-menu').classList.toggle('hidden');
    });
    document.addEventListener('click', function (e) {
      if (!$('settings-menu').contains(e.target)) closeMenu();
    });
    $('settings-menu').addEventListener('click', function (e) {
      var action = e.target.dataset ? e.target.dataset.action : null;
      if (!action) return;
      closeMenu();
      if (action === 'repair') {
        // The launcher shows the run when the repair starts; a refused repair leaves the button as it is.
        send('Cleanup');
      } else if (action === 'options') {
        $('options-dialog').classList.remove('hidden');
        send('OptionReady');
      } else if (action === 'report') {
        send('SendErrorReport');
      }
    });
    $('language-select').addEventListener('change', function (e) {
      send('langChange ' + e.target.value, function () { send('RequestLanguage'); });
    });
    $('server-select').addEventListener('change', function (e) {
      send('SelectServer ' + e.target.value, function () { send('GetSelectServer'); });
    });
    $('options-cancel').addEventListener('click', function () { $('options-dialog').classList.add('hidden'); });
    $('options-defaults').addEventListener('click', restoreDefaultOptions);
    $('options-save').addEventListener('click', function () {
      if (!state.options) return;
      var text = optionText();
      send('Option ' + text, function () {
        $('options-dialog').classList.add('hidden');
        toast('Options saved.');
      }, function () {
        toast('The options could not be saved.', true);
      });
    });
    var links = document.querySelectorAll('[data-open]');
    for (var i = 0; i < links.length; ++i) {
      links[i].addEventListener('click', function (e) {
        e.preventDefault();
        send('Open ' + this.dataset.open);
      });
    }
    document.addEventListener('keydown', function (e) {
      if (e.key === 'CapsLock') send('CapsLockToggle');
    });
  }

  // Every function the launcher calls is global.
  Object.keys(api).forEach(function (name) { window[name] = api[name]; });
  window.LauncherPage = { state: state, send: send, optionText: optionText };

  function ready() {
    wire();
    renderBars();
    renderButton();
    api.setMessageText('Connecting to the launcher\u2026');
    send('Ready', function () {
      api.setMessageText('Ready to check for updates');
      send('ClientCheck');
      send('GetSelectServer');
      send('RequestLanguage');
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);
  else ready();
})();
