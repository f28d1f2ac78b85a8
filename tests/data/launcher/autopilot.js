// Presses the launcher page's buttons the way a user would, for the demo and the end-to-end test,
// which load a copy of the default page with this script added (a normal launcher never has it).
// Once the launcher shows its window, it presses the patch button ("Patch"); when the page shows
// 100 % with the button idle it waits until the file "autopilot-start" is served beside the page
// (the demo and the test put it there once they have their screenshot) and presses the button
// again ("Start"). When a run fails instead (the button in its failed state), it says what the
// page shows and presses the button again ("Patch") once "autopilot-retry" is served. Every step
// goes to the console, which the launcher writes to "console.log": the figures the page shows
// ("progress P button B size N / F") whenever they change, and each download of a new size that a
// run announces ("download K of F button B").
(function () {
  'use strict';
  var stage = 'waiting';
  var lastShown = '';
  var lastDownload = '';
  var downloads = 0;
  var asking = false;

  function log(text) { console.log('autopilot: ' + text); }
  function button() { return document.getElementById('btn-patch'); }

  function tick() {
    var page = window.LauncherPage;
    if (!page) return;
    var s = page.state;
    var shown = 'progress ' + s.progress + ' button ' + s.buttonState + ' size ' + s.sizeNow + ' / ' + s.sizeFull;
    if (shown !== lastShown) {
      lastShown = shown;
      log(shown);
    }
    if (s.running && s.sizeFullBytes > 0 && s.sizeFull !== lastDownload) {
      lastDownload = s.sizeFull;
      log('download ' + (++downloads) + ' of ' + s.sizeFull + ' button ' + s.buttonState);
    }
    if (stage === 'waiting') {
      // The launcher shows its window once the page is ready.
      if (document.visibilityState !== 'visible' || button().disabled) return;
      stage = 'patching';
      log('pressing ' + label());
      button().click();
    } else if (stage === 'patching') {
      if (s.buttonState === -2) {
        stage = 'failed';
        log('failed: ' + label() + (button().disabled ? ' (disabled)' : '') + ' ' + s.message + ' | ' + s.message2);
        return;
      }
      if (s.buttonState !== 0 || s.progress !== 100) return;
      stage = 'done';
      log('done: ' + label() + ' ' + s.message);
    } else if (stage === 'done') {
      pressWhenServed('autopilot-start', 'started');
    } else if (stage === 'failed') {
      pressWhenServed('autopilot-retry', 'patching');
    }
  }

  function label() { return button().querySelector('.play-label').textContent; }

  // Presses the button once the file `name` is served beside the page, then goes on to `next`.
  function pressWhenServed(name, next) {
    if (asking) return;
    var from = stage;
    asking = true;
    fetch(name + '?' + Date.now(), { method: 'HEAD', cache: 'no-store' }).then(function (answer) {
      asking = false;
      if (!answer.ok || stage !== from) return;
      stage = next;
      log('pressing ' + label());
      button().click();
    }, function () { asking = false; });
  }

  setInterval(tick, 50);
})();
