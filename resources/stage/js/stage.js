// The stage page: it plays shaders, answers the native side's commands and reports back.
// Commands arrive through window.murelStage.receive(command); events leave through wire.js.

import {builtins} from './builtins.js';
import {Overlay} from './overlay.js';
import {probe} from './probe.js';
import {Renderer, CompileError} from './renderer.js';
import {finite, post, postError} from './wire.js';

const shaderCanvas = document.getElementById('shader');
const previousCanvas = document.getElementById('previous');
const renderer = new Renderer(shaderCanvas);
const overlay = new Overlay(document.getElementById('overlay'), shaderCanvas);

const tierScale = {battery: 0.5, balanced: 0.75, max: 1, auto: 1};

const state = {
    quality: {tier: 'auto', maxFps: 60, reducedMotion: false, speed: 1, cursor: true},
    renderScale: 1,
    // The play on screen: {seq, compiled, needsPalette, startedAt, slowSeconds}.
    play: null,
    time: 0,
    // 1 runs, 0 stands still; pauses and resumes ease between the two.
    transport: {from: 1, to: 1, start: 0, duration: 0},
    pointer: null,
    pointerDownAt: null,
    lastDraw: 0,
    frames: 0,
    statsAt: performance.now(),
    lowSeconds: 0,
    highSeconds: 0,
    stillSeconds: 0,
};

function transportFactor(now) {
    const transport = state.transport;
    if (transport.duration <= 0 || now >= transport.start + transport.duration)
        return transport.to;
    const t = (now - transport.start) / transport.duration;
    return transport.from + (transport.to - transport.from) * t * t * (3 - 2 * t);
}

function easeTransport(to, durationMs, now) {
    state.transport = {from: transportFactor(now), to, start: now, duration: Math.max(0, durationMs)};
}

function fadeIn(element, durationMs) {
    if (durationMs > 0)
        element.animate([{opacity: 0}, {opacity: 1}], {duration: durationMs, easing: 'ease-out'});
}

function frameValues(now) {
    const pressed = state.pointerDownAt === null ? 1000 : (now - state.pointerDownAt) / 1000;
    // The native side measures the pointer from the top left of the display; shaders from the bottom left.
    const pointer = state.quality.cursor && state.pointer ? [state.pointer[0], 1 - state.pointer[1]] : null;
    return {time: state.time, pointer, pointerDown: pressed};
}

function resize() {
    const ratio = (window.devicePixelRatio || 1) * state.renderScale;
    renderer.resize(Math.max(1, Math.round(shaderCanvas.clientWidth * ratio)), Math.max(1, Math.round(shaderCanvas.clientHeight * ratio)));
}

// Draws the shader and the glass over it; the glass reads the shader's pixels, so both are drawn
// in the same task.
function render(now) {
    const play = state.play;
    if (play && renderer.available) {
        resize();
        renderer.draw(play.compiled, frameValues(now));
        if (play.needsPalette) {
            play.needsPalette = false;
            const {palette, backdrop} = renderer.sample();
            post({type: 'palette', colors: palette, play: play.seq});
            post({type: 'backdrop', color: backdrop});
        }
    }
    if (overlay.draw(now))
        post({type: 'glassReady'});
}

// Frames are asked for only while something moves, so a paused, held or frozen stage costs
// the engine nothing; every command and every change of the view asks for one more.
let frameRequested = false;

function requestFrame() {
    if (frameRequested)
        return;
    frameRequested = true;
    requestAnimationFrame(frame);
}

function frame(now) {
    frameRequested = false;
    const interval = 1000 / Math.max(1, state.quality.maxFps);
    // A few milliseconds of slack keep a cap equal to the display's rate from skipping frames.
    if (now - state.lastDraw < interval - 4) {
        requestFrame();
        return;
    }
    const elapsed = Math.min(0.25, Math.max(0, (now - state.lastDraw) / 1000));
    state.lastDraw = now;
    const factor = transportFactor(now);
    const easing = factor !== state.transport.to;
    const animating = state.play && renderer.available && factor > 0;
    if (animating) {
        const motion = state.quality.reducedMotion ? 0.25 : 1;
        state.time += elapsed * state.quality.speed * motion * factor;
    }
    if (animating || overlay.needsDrawing(now) || (state.play && state.play.needsPalette)) {
        render(now);
        if (animating)
            state.frames++;
    }
    if (animating || easing || overlay.needsDrawing(now))
        requestFrame();
}

// A paused, held or frozen stage: the transport has come to rest at 0.
function standsStill(now) {
    return state.transport.to === 0 && transportFactor(now) === 0;
}

// Stats go out once a second while the stage may move. A stage that stands still sends none,
// so that a paused stage wakes neither this process nor the native side; a resume starts them again.
let statsTimer = null;

function startStats() {
    if (statsTimer !== null)
        return;
    // The first second counts from here, not from the last stats before the pause.
    state.frames = 0;
    state.statsAt = performance.now();
    state.stillSeconds = 0;
    statsTimer = setInterval(tick, 1000);
}

function stopStats() {
    clearInterval(statsTimer);
    statsTimer = null;
}

// Once a second: stats, and the render scale of the "auto" tier follows the frame rate.
function tick() {
    const now = performance.now();
    const seconds = Math.max(0.001, (now - state.statsAt) / 1000);
    const fps = Math.min(1000, state.frames / seconds);
    state.frames = 0;
    state.statsAt = now;
    const cap = Math.max(1, state.quality.maxFps);
    post({type: 'stats', fps: Math.round(fps * 10) / 10, maxFps: cap, renderScale: state.renderScale});
    // A stage that stands still stops once its stats have said so for two seconds in a row.
    state.stillSeconds = fps === 0 && standsStill(now) ? state.stillSeconds + 1 : 0;
    if (state.stillSeconds >= 2)
        stopStats();

    // A hidden page gets no frames from the engine at all, which says nothing about the shader.
    const running = state.play && transportFactor(now) > 0 && document.visibilityState === 'visible';
    if (!running) {
        if (state.play)
            state.play.slowSeconds = 0;
        return;
    }
    if (state.quality.tier === 'auto') {
        state.lowSeconds = fps < cap * 0.75 ? state.lowSeconds + 1 : 0;
        state.highSeconds = fps >= cap * 0.95 ? state.highSeconds + 1 : 0;
        if (state.lowSeconds >= 2 && state.renderScale > 0.5) {
            state.renderScale = Math.max(0.5, state.renderScale - 0.125);
            state.lowSeconds = 0;
        } else if (state.highSeconds >= 5 && state.renderScale < 1) {
            state.renderScale = Math.min(1, state.renderScale + 0.125);
            state.highSeconds = 0;
        }
    }
    // A shader that cannot keep even a few frames a second is given up.
    const play = state.play;
    play.slowSeconds = fps < 2 && now - play.startedAt > 3000 ? play.slowSeconds + 1 : 0;
    if (play.slowSeconds >= 5) {
        postError('slow', 'the shader draws under 2 frames a second', play.seq);
        stopPlay();
    }
}

function stopPlay() {
    if (state.play)
        renderer.release(state.play.compiled);
    state.play = null;
    if (renderer.available) {
        renderer.gl.clearColor(0, 0, 0, 1);
        renderer.gl.clear(renderer.gl.COLOR_BUFFER_BIT);
    }
}

// Keeps the last picture of the outgoing shader on top and fades it out.
function crossFade(durationMs, now) {
    if (!(durationMs > 0) || !state.play || !renderer.available)
        return;
    render(now);
    previousCanvas.width = shaderCanvas.width;
    previousCanvas.height = shaderCanvas.height;
    previousCanvas.getContext('2d').drawImage(shaderCanvas, 0, 0);
    previousCanvas.animate([{opacity: 1}, {opacity: 0}], {duration: durationMs, easing: 'ease-in-out'});
}

function play(command) {
    const now = performance.now();
    const seq = Number.isInteger(command.seq) ? command.seq : null;
    let frag = command.frag;
    let settings = command.settings;
    if (typeof frag !== 'string') {
        const shader = Object.hasOwn(builtins, command.shaderId) ? builtins[command.shaderId] : null;
        if (!shader) {
            postError('load', `no shader "${String(command.shaderId).slice(0, 100)}"`, seq);
            return;
        }
        frag = shader.frag;
        settings = Object.hasOwn(shader.presets, command.presetId) ? shader.presets[command.presetId] : Object.values(shader.presets)[0] || {};
    }
    if (!renderer.available) {
        postError('webgl', 'WebGL is not available', seq);
        return;
    }
    let compiled;
    try {
        compiled = renderer.compile(frag);
    } catch (error) {
        postError(error instanceof CompileError ? 'compile' : 'load', error.message, seq);
        return;
    }
    renderer.configure(compiled, settings);
    crossFade(command.transition && finite(command.transition.durationMs, 0), now);
    if (state.play)
        renderer.release(state.play.compiled);
    state.play = {seq, compiled, needsPalette: true, startedAt: now, slowSeconds: 0};
    state.time = 0;
}

function quality(command) {
    const quality = state.quality;
    if (Object.hasOwn(tierScale, command.tier))
        quality.tier = command.tier;
    quality.maxFps = Math.max(1, Math.min(1000, Math.round(finite(command.maxFps, quality.maxFps))));
    quality.reducedMotion = command.reducedMotion === true;
    quality.speed = Math.max(0, finite(command.speed, quality.speed));
    quality.cursor = command.cursor !== false;
    state.renderScale = tierScale[quality.tier];
}

function lockPicture() {
    if (!state.play || !renderer.available)
        return;
    render(performance.now());
    post({type: 'lockPicture', data: shaderCanvas.toDataURL('image/png')});
}

const handlers = {
    play,
    quality,
    speed: command => {
        state.quality.speed = Math.max(0, finite(command.speed, state.quality.speed));
    },
    pointer: command => {
        state.pointer = [finite(command.x, 0.5), finite(command.y, 0.5)];
    },
    pointerdown: command => {
        state.pointer = [finite(command.x, 0.5), finite(command.y, 0.5)];
        state.pointerDownAt = performance.now();
    },
    pointerleave: () => {
        state.pointer = null;
    },
    glass: command => overlay.setGlass(command, performance.now()),
    glassMove: command => overlay.moveGlass(command, performance.now()),
    clockArea: command => overlay.setClockArea(command),
    probe: command => {
        // After the command's evaluation has returned: a slow shader holds the page a while.
        setTimeout(() => {
            let answer;
            try {
                answer = probe(command.frag, command.settings);
            } catch (error) {
                answer = {type: 'probe', ok: false, ms: 0, reason: 'webgl'};
            }
            post(answer);
        }, 0);
    },
    // A pause without easing (hold, freeze) stops at once; a lock also keeps the frame as it is.
    pause: command => easeTransport(0, finite(command.easeMs, 400), performance.now()),
    resume: command => {
        easeTransport(1, finite(command.easeMs, 400), performance.now());
        startStats();
        fadeIn(shaderCanvas, finite(command.fadeMs, 0));
    },
    lockPicture,
};

function receive(command) {
    if (!command || typeof command !== 'object' || typeof command.type !== 'string')
        return;
    const handler = Object.hasOwn(handlers, command.type) ? handlers[command.type] : null;
    if (handler) {
        handler(command);
        requestFrame();
    }
}

shaderCanvas.addEventListener('webglcontextlost', event => {
    event.preventDefault();
    if (state.play)
        postError('lost', 'the graphics context was lost', state.play.seq);
    state.play = null;
});
shaderCanvas.addEventListener('webglcontextrestored', () => {
    renderer.prepare();
    requestFrame();
});
window.addEventListener('resize', requestFrame);
document.addEventListener('visibilitychange', requestFrame);

window.murelStage = Object.freeze({receive});
requestFrame();
startStats();
post({type: 'ready'});
