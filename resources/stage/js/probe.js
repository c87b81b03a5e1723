// A test run of an imported shader on a small canvas of its own: does it compile, and how long
// does a frame take next to the reference shader?

import {reference} from './builtins.js';
import {Renderer, CompileError} from './renderer.js';

let renderer = null;

function milliseconds(value) {
    return Math.min(60000, Math.max(0, Math.round(value * 100) / 100));
}

// The mean time of a frame, after one frame that warms the shader up.
function frameTime(compiled) {
    const frame = time => ({time, pointer: null, pointerDown: 1000});
    renderer.draw(compiled, frame(0));
    renderer.finish();
    const started = performance.now();
    const frames = 6;
    for (let index = 1; index <= frames; index++)
        renderer.draw(compiled, frame(index / 30));
    renderer.finish();
    return (performance.now() - started) / frames;
}

function timed(frag, settings) {
    const compiled = renderer.compile(frag);
    try {
        renderer.configure(compiled, settings);
        return frameTime(compiled);
    } finally {
        renderer.release(compiled);
    }
}

export function probe(frag, settings) {
    const started = performance.now();
    if (!renderer) {
        const canvas = document.createElement('canvas');
        canvas.width = 320;
        canvas.height = 180;
        renderer = new Renderer(canvas);
    }
    if (!renderer.available)
        return {type: 'probe', ok: false, ms: 0, reason: 'webgl'};
    let ms;
    try {
        ms = timed(frag, settings);
    } catch (error) {
        if (!(error instanceof CompileError))
            throw error;
        return {type: 'probe', ok: false, ms: milliseconds(performance.now() - started), reason: 'compile'};
    }
    // The budget follows this machine: a few times what the reference shader needs.
    let budgetMs = 50;
    let ranReference = false;
    try {
        budgetMs = Math.max(25, timed(reference.frag, reference.settings) * 6);
        ranReference = true;
    } catch (error) {
        ranReference = false;
    }
    const result = {type: 'probe', ok: ms <= budgetMs, ms: milliseconds(ms), budgetMs: milliseconds(budgetMs), reference: ranReference};
    if (!result.ok)
        result.reason = 'slow';
    return result;
}
