// Draws one fragment shader over the whole canvas with WebGL 1.
//
// A shader source is GLSL ES 1.00 with a main() that writes gl_FragColor; a default float
// precision is added when it declares none. It may declare any of these uniforms:
//   u_time (float, seconds of animation), u_resolution (vec2, pixels),
//   u_pointer (vec2, 0..1 from the bottom left; -1 when there is no pointer),
//   u_pointerDown (float, seconds since the last press; 1000 when none),
// and, for every setting, u_<key>: numbers and booleans feed float, int and bool uniforms,
// lists of numbers feed vectors, and image data URLs (PNG, JPEG, WebP) feed sampler2D.

const vertexSource = 'attribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n';

export class CompileError extends Error {}

function withPrecision(frag) {
    return /\bprecision\s+(lowp|mediump|highp)\s+float\s*;/.test(frag) ? frag : 'precision highp float;\n' + frag;
}

const imageURL = /^data:image\/(png|jpeg|webp);base64,/;

export class Renderer {
    constructor(canvas) {
        this.canvas = canvas;
        const options = {alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: true};
        this.gl = canvas.getContext('webgl', options);
        if (this.gl)
            this.prepare();
    }

    get available() {
        return !!this.gl && !this.gl.isContextLost();
    }

    // Buffers and the vertex shader; again after a lost context is restored.
    prepare() {
        const gl = this.gl;
        this.buffer = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
        this.vertexShader = this.shader(gl.VERTEX_SHADER, vertexSource);
    }

    shader(type, source) {
        const gl = this.gl;
        const shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
            const log = gl.getShaderInfoLog(shader) || 'the shader does not compile';
            gl.deleteShader(shader);
            throw new CompileError(log.trim());
        }
        return shader;
    }

    // A linked program with its uniforms, or a CompileError with the compiler's log.
    compile(frag) {
        const gl = this.gl;
        const fragmentShader = this.shader(gl.FRAGMENT_SHADER, withPrecision(String(frag)));
        const program = gl.createProgram();
        gl.attachShader(program, this.vertexShader);
        gl.attachShader(program, fragmentShader);
        gl.bindAttribLocation(program, 0, 'a_position');
        gl.linkProgram(program);
        gl.deleteShader(fragmentShader);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost()) {
            const log = gl.getProgramInfoLog(program) || 'the shader does not link';
            gl.deleteProgram(program);
            throw new CompileError(log.trim());
        }
        const uniforms = new Map();
        const count = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS) || 0;
        for (let index = 0; index < count; index++) {
            const info = gl.getActiveUniform(program, index);
            const name = info.name.replace(/\[0\]$/, '');
            uniforms.set(name, {type: info.type, location: gl.getUniformLocation(program, name)});
        }
        return {program, uniforms, settings: [], textures: []};
    }

    // Turns settings into the values of the program's u_<key> uniforms.
    configure(compiled, settings) {
        const gl = this.gl;
        compiled.settings = [];
        if (!settings || typeof settings !== 'object' || Array.isArray(settings))
            return;
        for (const [key, value] of Object.entries(settings)) {
            const uniform = compiled.uniforms.get('u_' + key);
            if (!uniform || !uniform.location)
                continue;
            if (uniform.type === gl.SAMPLER_2D) {
                if (typeof value === 'string' && imageURL.test(value) && compiled.textures.length < 8)
                    compiled.settings.push({uniform, unit: compiled.textures.length, texture: this.texture(compiled, value)});
                continue;
            }
            const numbers = (Array.isArray(value) ? value : [value])
                .map(item => (typeof item === 'boolean' ? Number(item) : item))
                .filter(item => typeof item === 'number' && Number.isFinite(item));
            if (numbers.length)
                compiled.settings.push({uniform, numbers});
        }
    }

    // A texture that is black until its picture has loaded.
    texture(compiled, url) {
        const gl = this.gl;
        const texture = gl.createTexture();
        compiled.textures.push(texture);
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([0, 0, 0, 255]));
        for (const [parameter, value] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR],
            [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
            gl.texParameteri(gl.TEXTURE_2D, parameter, value);
        const image = new Image();
        image.onload = () => {
            if (compiled.released || gl.isContextLost())
                return;
            gl.bindTexture(gl.TEXTURE_2D, texture);
            gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
            gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
        };
        image.src = url;
        return texture;
    }

    release(compiled) {
        if (!compiled || compiled.released)
            return;
        compiled.released = true;
        if (!this.available)
            return;
        for (const texture of compiled.textures)
            this.gl.deleteTexture(texture);
        this.gl.deleteProgram(compiled.program);
    }

    resize(width, height) {
        if (this.canvas.width !== width || this.canvas.height !== height) {
            this.canvas.width = width;
            this.canvas.height = height;
        }
    }

    draw(compiled, frame) {
        const gl = this.gl;
        gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
        gl.useProgram(compiled.program);
        const set = (name, ...numbers) => this.set(compiled.uniforms.get(name), numbers);
        set('u_time', frame.time);
        set('u_resolution', gl.drawingBufferWidth, gl.drawingBufferHeight);
        set('u_pointer', ...(frame.pointer || [-1, -1]));
        set('u_pointerDown', frame.pointerDown);
        for (const setting of compiled.settings) {
            if (setting.texture) {
                gl.activeTexture(gl.TEXTURE0 + setting.unit);
                gl.bindTexture(gl.TEXTURE_2D, setting.texture);
                gl.uniform1i(setting.uniform.location, setting.unit);
            } else {
                this.set(setting.uniform, setting.numbers);
            }
        }
        gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
        gl.enableVertexAttribArray(0);
        gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
    }

    set(uniform, numbers) {
        if (!uniform || !uniform.location)
            return;
        const gl = this.gl;
        const size = {[gl.FLOAT_VEC2]: 2, [gl.FLOAT_VEC3]: 3, [gl.FLOAT_VEC4]: 4}[uniform.type] || 1;
        const values = Array.from({length: size}, (_, index) => numbers[Math.min(index, numbers.length - 1)] ?? 0);
        if (uniform.type === gl.INT || uniform.type === gl.BOOL)
            gl.uniform1i(uniform.location, Math.round(values[0]));
        else if (uniform.type === gl.FLOAT)
            gl.uniform1f(uniform.location, values[0]);
        else if (size > 1)
            gl[`uniform${size}fv`](uniform.location, values);
    }

    // Waits for the drawing to be done (a pixel read is the one wait every engine honours).
    finish() {
        this.gl.readPixels(0, 0, 1, 1, this.gl.RGBA, this.gl.UNSIGNED_BYTE, new Uint8Array(4));
    }

    // The main colours of what was just drawn (up to six, most frequent first) and their mean.
    sample() {
        const gl = this.gl;
        const width = gl.drawingBufferWidth;
        const height = gl.drawingBufferHeight;
        const pixel = new Uint8Array(4);
        const buckets = new Map();
        const total = [0, 0, 0];
        // A fixed spread of points (the R2 sequence) that no regular pattern can fall between.
        const samples = 64;
        for (let index = 0; index < samples; index++) {
            const x = Math.floor((0.5 + index * 0.7548776662) % 1 * width);
            const y = Math.floor((0.5 + index * 0.5698402910) % 1 * height);
            gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
            const key = (pixel[0] >> 5) * 64 + (pixel[1] >> 5) * 8 + (pixel[2] >> 5);
            const bucket = buckets.get(key) || {count: 0, sum: [0, 0, 0]};
            bucket.count++;
            for (let channel = 0; channel < 3; channel++) {
                bucket.sum[channel] += pixel[channel];
                total[channel] += pixel[channel];
            }
            buckets.set(key, bucket);
        }
        const hex = channels => '#' + channels.map(value => Math.round(value).toString(16).padStart(2, '0')).join('');
        const palette = [...buckets.values()]
            .sort((a, b) => b.count - a.count)
            .slice(0, 6)
            .map(bucket => hex(bucket.sum.map(sum => sum / bucket.count)));
        return {palette, backdrop: hex(total.map(sum => sum / samples))};
    }
}
