// The main page's start script. It runs in the page head, before any script module, so that the
// application icon matches the stored palette and appearance before the interface loads. It mirrors
// appIconArgs (shared/theme/colourMode.ts). Outside the shell it does nothing; it never throws.
(function () {
  try {
    var flavour = document.querySelector('meta[name="kolvex-flavour"]');
    var fallback = flavour && flavour.getAttribute('content') === 'vyn' ? 'vyn' : 'kolvex';
    var palette = window.localStorage.getItem('color-palette') || fallback;
    var mode = window.localStorage.getItem('kolvex-color-scheme') || 'system';
    var dark = mode === 'dark' || (mode === 'system' && window.matchMedia('(prefers-color-scheme: dark)').matches);
    // The shell's message handler exists only inside the shell; a plain browser has none.
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.kolvexIpc) {
      var reply = handlers.kolvexIpc.postMessage({ cmd: 'set_app_icon', args: { palette: palette, dark: dark, mode: mode } });
      if (reply && typeof reply.then === 'function') reply.then(null, function () {});
    }
  } catch {
    // The page loads whatever happens here.
  }
})();
