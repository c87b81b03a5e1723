// The native side listens on the script message handler "murel"; outside a stage (a plain
// browser) there is nobody to tell.
export function post(message) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.murel)
        handlers.murel.postMessage(message);
}

export function postError(code, message, play) {
    const error = {type: 'error', code, message: String(message).slice(0, 2000)};
    if (Number.isInteger(play))
        error.play = play;
    post(error);
}

export function finite(value, fallback) {
    return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}
