// The launcher page: shows the patch progress the launcher sends through the global functions
// below, and asks the launcher for actions through cefQuery. No framework; all state lives in
// LauncherPage.state so that the view can be rebuilt from it.
//
// The same page is the option window: opened by the launcher page with the fragment "#options",
// it shows only the option dialog, asks the launcher for the option document ("OptionReady") and
// sends the choice back ("Option ..."), after which the launcher closes it.
(function () {
  'use strict';

  var $ = function (id) { return document.getElementById(id); };
  var OPTION_WINDOW_FRAGMENT = '#options';
  var optionWindow = location.hash === OPTION_WINDOW_FRAGMENT;

  var state = {
    progress: 0, progressRaw: 0, fileProgress: 0, buttonState: null, running: false,
    sizeFull: '0.00KB', sizeNow: '0.00 B', sizeFullBytes: 0, sizeNowBytes: 0,
    speed: '', phase: '', time: '--:--', message: '', message2: '', version: '', mac: '',
    mini: false, capsLock: false, alreadyRunning: false, server: '', language: 'EN',
    languageAsked: null, reportAsked: false, steam: false, options: null, launcherKey: '',
    snsLoginPort: '', optionWindow: optionWindow,
    patchAskedFrom: undefined,  // the button's state when "Patch" was last asked for, until a run starts
    failedFigures: false  // TOTAL shows a failed run's figure, until the next run starts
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

  function toast(text, isError, seconds) {
    var el = $('toast');
    el.textContent = text;
    el.className = 'toast' + (isError ? ' error' : '');
    clearTimeout(toast.timer);
    toast.timer = setTimeout(function () { el.className = 'toast hidden'; }, (seconds || 4.5) * 1000);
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

  // The launcher's size and speed texts ("200.00MB", "52.00 MB", "2.00MB/s") in bytes; -1 for a
  // text that is not one.
  var UNIT_BYTES = { B: 1, KB: 1024, MB: 1048576, GB: 1073741824, TB: 1099511627776 };
  function textBytes(text, pattern) {
    var m = pattern.exec(String(text));
    return m ? Number(m[1]) * UNIT_BYTES[m[2]] : -1;
  }
  function sizeBytes(text) { return textBytes(text, /^\s*(\d+(?:\.\d+)?)\s*(B|KB|MB|GB|TB)\s*$/); }
  function speedBytes(text) { return textBytes(text, /^\s*(\d+(?:\.\d+)?)\s*(KB|MB|GB)\/s\s*$/); }

  // The launcher's progress values come on several scales: each phase of a run (download, check,
  // apply) counts from 0 to 100 again. TOTAL is one figure for what the button says is under way
  // (INSTALLING, then UPDATING), starting at 0 when that begins: while a download of known size
  // runs it is the share of its bytes, as SIZE shows them; in the other phases it keeps the highest
  // value since, so that a phase counting from 0 again does not pull it back; and it shows 100 %
  // only once the run has ended with the launcher's 100. A failed run leaves TOTAL where it was, as
  // SIZE and FILE stay.
  function downloadShare() {
    if (!state.running || !(state.sizeFullBytes > 0) || state.sizeNowBytes < 0 ||
        state.sizeNowBytes >= state.sizeFullBytes) {
      return -1;
    }
    return Math.floor(state.sizeNowBytes / state.sizeFullBytes * 100);
  }

  function updateTotal() {
    if (!state.running) {
      // A failed run's figures stay as they were when it failed, until the next run starts (also
      // when a "Patch" refused meanwhile changes the button).
      if (!state.failedFigures) state.progress = state.progressRaw;
    } else {
      var share = downloadShare();
      state.progress = share >= 0 ? Math.min(share, 99) : Math.max(state.progress, Math.min(state.progressRaw, 99));
    }
    renderBars();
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
    // A failed run keeps its texts whole (they may wrap) so that the cause can be read.
    $('app').classList.toggle('failed', state.buttonState === -2);
  }

  // A phase name ("Apply Files") shown beside the first message line; empty hides it.
  function setPhase(text) {
    state.phase = text;
    $('phase').textContent = text;
    $('phase').classList.toggle('hidden', !text);
  }

  // One of the SIZE texts (state `key`, its bytes in `key + 'Bytes'`), shown in element `id`.
  function setSize(key, id, text) {
    state[key] = String(text);
    state[key + 'Bytes'] = sizeBytes(state[key]);
    $(id).textContent = state[key];
    updateTotal();
  }

  function setMessage(id, text) {
    $(id).textContent = text;
    $(id).title = text;
  }

  function renderBars() {
    $('bar-total').style.width = state.progress + '%';
    $('pct-total').textContent = state.progress + '%';
    $('bar-file').style.width = state.fileProgress + '%';
    $('pct-file').textContent = state.fileProgress + '%';
  }

  // ---- functions the launcher calls -----------------------------------------------------
  var api = {
    setDownloadProgress: function (n) { state.progressRaw = clampPercent(n); updateTotal(); },
    setFileDownloadProgress: function (n) { state.fileProgress = clampPercent(n); renderBars(); },
    setPatchButtonState: function (n) {
      var next = Number(n);
      var busy = next === 1 || next === 2;
      if (busy && next !== state.buttonState) {
        // A run starts, or its install gives way to the update: the figures start afresh.
        state.running = true;
        state.progress = 0;
        state.progressRaw = 0;
        state.sizeFullBytes = 0;
        state.sizeNowBytes = 0;
        setPhase('');
      } else if (!busy && state.running) {
        state.running = false;
        if (next === 0 && state.progressRaw === 100) state.progress = 100;
        setPhase('');
      }
      // A run under way means the game is not running; the launcher said so by starting it.
      if (busy) {
        state.alreadyRunning = false;
        state.patchAskedFrom = undefined;
        state.failedFigures = false;
      } else if (next === -2) {
        state.failedFigures = true;
      }
      state.buttonState = next;
      renderButton();
      updateTotal();
    },
    setDownloadFileSizeFull: function (t) { setSize('sizeFull', 'size-full', t); },
    setDownloadFileSizeNow: function (t) { setSize('sizeNow', 'size-now', t); },
    // The speed's place also receives phase names ("Check Files"): those go beside the message,
    // and the speed shows only while bytes move.
    setDownloadSpeed: function (t) {
      var text = String(t);
      var rate = speedBytes(text);
      if (rate < 0) setPhase(text);
      else if (rate > 0) setPhase('');
      state.speed = rate > 0 ? text : '';
      $('speed').textContent = state.speed || '\u2013';
    },
    setPatchTime: function (t) { state.time = String(t); $('time-left').textContent = state.time; },
    setMessageText: function (t) { state.message = String(t); setMessage('message-text', state.message); },
    setMessageText2: function (t, n) {
      state.message2 = String(t);
      setMessage('message-text2', state.message2);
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
    // The launcher says whether the game runs when asked, and again when the game has ended. A
    // "Patch" it answered with PLAY because the game ran gives the button back as it was before.
    alreadyRun: function (n) {
      var running = Number(n) === 1;
      if (!running && state.alreadyRunning && state.buttonState === 0 && state.patchAskedFrom !== undefined) {
        state.buttonState = state.patchAskedFrom;
      }
      if (!running) state.patchAskedFrom = undefined;
      if (running) toast('The game is already running.');
      else if (state.alreadyRunning) toast('The game has ended.');
      state.alreadyRunning = running;
      renderButton();
    },
    // The footer and the server menu show the same choice by the same name; a server the menu does
    // not list is added to it under its own name.
    GetSelectServer: function (t) {
      state.server = t === undefined ? '' : String(t);
      var select = $('server-select');
      var index = optionIndex(select, state.server);
      if (index < 0) {
        var option = document.createElement('option');
        option.value = state.server;
        option.textContent = state.server;
        select.appendChild(option);
        index = select.options.length - 1;
      }
      select.selectedIndex = index;
      $('server-name').textContent = select.options[index].textContent;
    },
    // The launcher sends this while it makes an error report the page asked for.
    reqSelectServer: function () {
      if (state.reportAsked) toast('Making an error report\u2026');
      else toast('Choose a server to continue.');
    },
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
      var index = optionIndex(select, state.language);
      if (index >= 0) select.selectedIndex = index;
      var asked = state.languageAsked;
      state.languageAsked = null;
      if (asked === null) return;
      if (asked === state.language) {
        toast(languageName(asked) + ' is chosen; the launcher uses it from its next start.');
        return;
      }
      // The launcher kept its language: this one it cannot apply, so the menu no longer offers it.
      var name = languageName(asked);
      for (var j = select.options.length - 1; j >= 0; --j) {
        if (select.options[j].value === asked) select.remove(j);
      }
      var kept = languageName(state.language);
      toast(name + ' is not available for this game; the language ' +
            (kept ? 'stays ' + kept : 'does not change') + '.', true);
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

  // The index of the option of `select` whose value is `value`; -1 when none is.
  function optionIndex(select, value) {
    for (var i = 0; i < select.options.length; ++i) {
      if (select.options[i].value === value) return i;
    }
    return -1;
  }

  function languageName(code) {
    var select = $('language-select');
    var index = optionIndex(select, code);
    return index >= 0 ? select.options[index].textContent : code;
  }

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

  // Options that are plain on/off switches: without a list of choices they show as a checkbox.
  var SWITCH_FIELDS = { launcherRetain: true, launcherMiniMode: true };
  // Names of the client languages by the launcher's number, for an option shown as it stands.
  var CLIENT_LANGUAGES = {
    '1': 'Korean', '2': 'English', '3': 'Japanese', '4': 'Chinese', '5': 'Russian', '6': 'French',
    '7': 'German', '8': 'Spanish', '9': 'Chinese (Traditional)', '11': 'Portuguese', '12': 'Thai',
    '13': 'Indonesian', '14': 'Turkish', '15': 'Polish'
  };

  // The control of one option: a list when the document offers choices, a checkbox for an on/off
  // switch, else the current value read-only (the page cannot offer what it does not know). Each
  // control shows the value it received, so that an option the player did not change goes back
  // exactly as it came; a read-only one keeps that value to send it back.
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
    } else if (SWITCH_FIELDS[key] && (current === '0' || current === '1')) {
      control = document.createElement('input');
      control.type = 'checkbox';
      control.checked = current === '1';
    } else {
      control = document.createElement('span');
      control.className = 'option-fixed';
      var name = key === 'launcherResourceType' ? CLIENT_LANGUAGES[current] : undefined;
      control.textContent = name || current;
      control.title = 'Not offered for change here';
      control.dataset.fixed = 'true';
    }
    control.dataset.key = key;
    control.dataset.received = current;
    return control;
  }

  function controlValue(control) {
    if (control.dataset.fixed) return control.dataset.received;
    if (control.type === 'checkbox') return control.checked ? '1' : '0';
    return control.value;
  }

  function setControlValue(control, value) {
    if (control.dataset.fixed) return;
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

  // Options: the launcher sends its option document to an option window it made for the page
  // (window.open of this page with "#options"); a window that has the document already (the
  // launcher sends it to the main window of some games) shows the dialog in place.
  function openOptions() {
    if (state.options) {
      $('options-dialog').classList.remove('hidden');
      send('OptionReady');
      return;
    }
    var open = openOptions.window;
    if (open && !open.closed) {
      open.focus();
      return;
    }
    var url = location.href.split('#')[0] + OPTION_WINDOW_FRAGMENT;
    openOptions.window = window.open(url, '_blank', 'width=520,height=560');
    if (!openOptions.window) toast('The option window could not be opened.', true);
  }

  // The option window asks for the option document; it says so when none has come after a while.
  function askForOptions() {
    send('OptionReady');
    setTimeout(function () {
      if (!state.options) $('options-list').textContent = 'The launcher has not sent the options.';
    }, 5000);
  }

  function closeOptions() {
    if (optionWindow) send('OptionClose');  // the launcher closes the option window
    else $('options-dialog').classList.add('hidden');
  }

  function saveOptions() {
    if (!state.options) return;
    send('Option ' + optionText(), function () {
      if (optionWindow) return;  // the launcher closes the option window
      $('options-dialog').classList.add('hidden');
      toast('Options saved.');
    }, function () {
      toast('The options could not be saved.', true);
    });
  }

  function sendErrorReport() {
    state.reportAsked = true;
    send('SendErrorReport', function () {
      state.reportAsked = false;
      toast('Error report requested: the launcher\'s reporter saves its logs as ' +
            'ErrorReport_<date>_<time>.tar.gz in the game folder.', false, 10);
    }, function () {
      state.reportAsked = false;
      toast('The error report could not be made.', true);
    });
  }

  // ---- user actions -------------------------------------------------------------------------
  // The button shows the state the launcher reports: a press only asks, and the launcher answers
  // with the state that follows (a run, or PLAY again when the game is running).
  function onPatchButton() {
    if (state.buttonState === 0) {
      api.startGame();
    } else {
      state.patchAskedFrom = state.buttonState;
      send('Patch', function () { send('ClientCheck'); });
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
        openOptions();
      } else if (action === 'report') {
        sendErrorReport();
      }
    });
    $('language-select').addEventListener('change', function (e) {
      var code = e.target.value;
      state.languageAsked = code;
      send('langChange ' + code, function () { send('RequestLanguage'); });
    });
    $('server-select').addEventListener('change', function (e) {
      send('SelectServer ' + e.target.value, function () { send('GetSelectServer'); });
    });
    $('options-cancel').addEventListener('click', closeOptions);
    $('options-defaults').addEventListener('click', restoreDefaultOptions);
    $('options-save').addEventListener('click', saveOptions);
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
    if (optionWindow) {
      document.title = 'Game options';
      $('app').classList.add('option-window');
      $('options-dialog').classList.remove('hidden');
      askForOptions();
      return;
    }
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
