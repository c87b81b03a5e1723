// The clock's glass and the clock area, drawn over the shader on a 2D canvas. Glass shapes and
// the area are measured in the clock's space: CSS pixels of the page, origin top left.

import {finite} from './wire.js';

const curves = {
    smooth: t => t * t * (3 - 2 * t),
    easeInOut: t => (t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2),
};

// A value that moves from one number to another over a duration.
class Tween {
    constructor(value) {
        this.from = value;
        this.to = value;
        this.start = 0;
        this.duration = 0;
        this.curve = curves.smooth;
    }
    go(to, now, duration, curve) {
        this.from = this.at(now);
        this.to = to;
        this.start = now;
        this.duration = Math.max(0, finite(duration, 0));
        this.curve = curves[curve] || curves.smooth;
    }
    at(now) {
        if (this.duration <= 0 || now >= this.start + this.duration)
            return this.to;
        return this.from + (this.to - this.from) * this.curve((now - this.start) / this.duration);
    }
    // Still moving, or only just settled (so that the settled value is drawn once more).
    moving(now) {
        return this.duration > 0 && now < this.start + this.duration + 50;
    }
}

function colour(list, alpha, fallback) {
    const channels = Array.isArray(list) ? list : fallback;
    const [r, g, b] = [0, 1, 2].map(index => Math.round(255 * Math.min(1, Math.max(0, finite(channels[index], fallback[index])))));
    return `rgba(${r}, ${g}, ${b}, ${Math.min(1, Math.max(0, alpha))})`;
}

function glassOf(command) {
    return {
        key: JSON.stringify([command.path, command.width, command.height, command.tint, command.opacity, command.frost, command.veil,
            command.thickness, command.refraction, command.scale, command.refractsGrain]),
        path: new Path2D(typeof command.path === 'string' ? command.path : ''),
        width: finite(command.width, 0),
        height: finite(command.height, 0),
        thickness: finite(command.thickness, 0),
        refraction: finite(command.refraction, 1),
        frost: finite(command.frost, 0),
        tint: Array.isArray(command.tint) ? command.tint : [1, 1, 1, 0],
        opacity: finite(command.opacity, 1),
        veil: Array.isArray(command.veil) ? command.veil : [1, 1, 1],
        scale: finite(command.scale, 1),
    };
}

export class Overlay {
    constructor(canvas, source) {
        this.canvas = canvas;
        this.context = canvas.getContext('2d');
        this.source = source;
        this.glass = null;
        this.previous = null;
        this.morph = new Tween(1);
        this.fade = new Tween(0);
        this.x = new Tween(0);
        this.y = new Tween(0);
        this.area = null;
        this.dirty = true;
        this.unreported = false;
    }

    // A glass command: show (or change) the glass, or hide it.
    setGlass(command, now) {
        this.dirty = true;
        if (command.hide) {
            this.fade.go(0, now, command.fadeMs);
            this.unreported = false;
            return;
        }
        const next = glassOf(command);
        const shown = this.glass && this.fade.to > 0;
        if (!shown) {
            this.previous = null;
            this.glass = next;
            this.x.go(finite(command.x, 0), now, 0);
            this.y.go(finite(command.y, 0), now, 0);
            this.morph.go(1, now, 0);
            this.fade.go(0, now, 0);
            this.fade.go(1, now, finite(command.fadeMs, 300));
        } else {
            if (next.key !== this.glass.key) {
                this.previous = this.glass;
                this.glass = next;
                this.morph.go(0, now, 0);
                this.morph.go(1, now, finite(command.styleMs, finite(command.morphMs, 0)), command.curve);
            }
            this.x.go(finite(command.x, 0), now, command.moveMs, command.moveCurve);
            this.y.go(finite(command.y, 0), now, command.moveMs, command.moveCurve);
        }
        this.unreported = true;
    }

    moveGlass(command, now) {
        if (!this.glass)
            return;
        this.dirty = true;
        this.x.go(finite(command.x, this.x.to), now, command.durationMs, command.curve);
        this.y.go(finite(command.y, this.y.to), now, command.durationMs, command.curve);
    }

    setClockArea(command) {
        this.dirty = true;
        const values = [command.x, command.y, command.width, command.height].map(value => finite(value, NaN));
        this.area = command.hide || values.some(Number.isNaN) ? null : values;
    }

    // Whether the next frame must be drawn even if the shader stands still.
    needsDrawing(now) {
        return this.dirty || this.morph.moving(now) || this.fade.moving(now) || this.x.moving(now) || this.y.moving(now);
    }

    // Draws everything; true when a glass that was not yet reported is now on screen.
    draw(now) {
        const ratio = window.devicePixelRatio || 1;
        const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
        const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
        if (this.canvas.width !== width || this.canvas.height !== height) {
            this.canvas.width = width;
            this.canvas.height = height;
        }
        const context = this.context;
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.clearRect(0, 0, width, height);
        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        this.dirty = false;
        if (this.area)
            this.drawArea(...this.area);
        const fade = this.fade.at(now);
        if (!this.glass || fade <= 0)
            return false;
        const morph = this.morph.at(now);
        const x = this.x.at(now);
        const y = this.y.at(now);
        if (this.previous && morph < 1)
            this.drawGlass(this.previous, x, y, fade * (1 - morph));
        this.drawGlass(this.glass, x, y, fade * morph);
        const reported = this.unreported && fade >= 1 && morph >= 1;
        if (reported)
            this.unreported = false;
        return reported;
    }

    // A soft shade behind the clock, so that its digits stand out from any shader.
    drawArea(x, y, width, height) {
        const context = this.context;
        const centreX = x + width / 2;
        const centreY = y + height / 2;
        const radius = Math.max(width, height) * 0.75;
        const gradient = context.createRadialGradient(centreX, centreY, 0, centreX, centreY, radius);
        gradient.addColorStop(0, 'rgba(0, 0, 0, 0.22)');
        gradient.addColorStop(1, 'rgba(0, 0, 0, 0)');
        context.fillStyle = gradient;
        context.fillRect(centreX - radius, centreY - radius, radius * 2, radius * 2);
    }

    // The shader behind the shape, slightly magnified and frosted, then tinted, veiled and rimmed.
    drawGlass(glass, x, y, alpha) {
        const context = this.context;
        context.save();
        context.globalAlpha = Math.min(1, Math.max(0, alpha * glass.opacity));
        context.translate(x, y);
        context.save();
        context.clip(glass.path);
        const scaleX = this.source.width / Math.max(1, this.source.clientWidth);
        const scaleY = this.source.height / Math.max(1, this.source.clientHeight);
        const zoom = 1 + 0.03 * glass.refraction;
        const sourceWidth = glass.width / zoom;
        const sourceHeight = glass.height / zoom;
        if (glass.width > 0 && glass.height > 0) {
            context.filter = glass.frost > 0 ? `blur(${(glass.frost * 8 * glass.scale).toFixed(2)}px)` : 'none';
            context.drawImage(this.source,
                (x + (glass.width - sourceWidth) / 2) * scaleX, (y + (glass.height - sourceHeight) / 2) * scaleY,
                sourceWidth * scaleX, sourceHeight * scaleY, 0, 0, glass.width, glass.height);
            context.filter = 'none';
        }
        context.fillStyle = colour(glass.tint, finite(glass.tint[3], 0), [1, 1, 1]);
        context.fill(glass.path);
        const sheen = context.createLinearGradient(0, 0, 0, Math.max(1, glass.height));
        sheen.addColorStop(0, colour(glass.veil, 0.22, [1, 1, 1]));
        sheen.addColorStop(1, colour(glass.veil, 0.03, [1, 1, 1]));
        context.fillStyle = sheen;
        context.fill(glass.path);
        context.restore();
        context.lineWidth = Math.max(1, glass.thickness * 0.03);
        context.strokeStyle = colour(glass.veil, 0.4, [1, 1, 1]);
        context.stroke(glass.path);
        context.restore();
    }
}
