// Injected into a copy of the listening page for the browser test, never into the page itself.
// Notes every element that fails to load, every script or console error, and every player whose
// duration differs from its file's, then appends its report to the body: a pre element, id listening-check.
(() => {
  const secondsTolerance = 0.002;
  const problems = [];
  window.addEventListener('error', (e) => {
    const element = e.target;
    if (element && element !== window) problems.push(`failed to load ${element.currentSrc || element.src}`);
    else problems.push(`script error: ${e.message}`);
  }, true);
  const consoleError = console.error;
  console.error = (...args) => { problems.push(`console error: ${args.join(' ')}`); consoleError(...args); };

  const playerReady = (audio) => new Promise((resolve) => {
    const check = () => {
      const expected = parseFloat(audio.dataset.seconds);
      if (!(Math.abs(audio.duration - expected) <= secondsTolerance))
        problems.push(`duration of ${audio.currentSrc}: ${audio.duration} s, the file holds ${expected} s`);
      resolve();
    };
    if (audio.error) { problems.push(`broken audio ${audio.src}`); resolve(); }
    else if (audio.readyState >= HTMLMediaElement.HAVE_METADATA) check();
    else {
      audio.addEventListener('loadedmetadata', check);
      audio.addEventListener('error', () => { problems.push(`broken audio ${audio.src}`); resolve(); });
    }
  });

  window.addEventListener('load', () => {
    const images = [...document.images];
    for (const image of images)
      if (!image.complete || image.naturalWidth === 0) problems.push(`broken image ${image.src}`);
    const players = [...document.querySelectorAll('audio')];
    Promise.all(players.map(playerReady)).then(() => {
      const report = document.createElement('pre');
      report.id = 'listening-check';
      report.textContent = `images ${images.length}\naudio ${players.length}\n`
        + (problems.length ? problems.map((p) => `problem: ${p}`).join('\n') : 'no problems');
      document.body.appendChild(report);
    });
  });
})();
