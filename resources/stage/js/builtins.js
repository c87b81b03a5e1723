// The built-in shaders of catalog.json: their source and the settings of each preset. Sources
// follow the same rules as imported items (see renderer.js).

const sculptForms = `
uniform float u_time;
uniform vec2 u_resolution;
uniform vec3 u_base;
uniform vec3 u_light;
uniform vec3 u_shadow;
uniform float u_softness;

float field(vec2 p, float t) {
    float f = 0.0;
    for (int i = 0; i < 5; i++) {
        float k = float(i);
        vec2 c = 0.6 * vec2(sin(t * (0.31 + 0.07 * k) + k * 1.7), cos(t * (0.23 + 0.05 * k) + k * 2.3));
        vec2 d = p - c;
        f += exp(-dot(d, d) * 7.0);
    }
    return f;
}

void main() {
    vec2 uv = (gl_FragCoord.xy - 0.5 * u_resolution) / min(u_resolution.x, u_resolution.y);
    float t = u_time * 0.5;
    float f = field(uv, t);
    float e = 0.004;
    vec2 g = vec2(field(uv + vec2(e, 0.0), t) - field(uv - vec2(e, 0.0), t),
                  field(uv + vec2(0.0, e), t) - field(uv - vec2(0.0, e), t)) / (2.0 * e);
    vec3 n = normalize(vec3(-g * 0.35, 1.0));
    vec3 l = normalize(vec3(-0.5, 0.6, 0.8));
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(reflect(-l, n), vec3(0.0, 0.0, 1.0)), 0.0), 32.0);
    float shape = smoothstep(0.5, 0.5 + u_softness, f);
    float depth = smoothstep(0.5, 1.4, f);
    vec3 body = u_base * (0.3 + 0.7 * diffuse) * (0.75 + 0.25 * depth) + u_light * specular * 0.7;
    vec3 ground = u_shadow * (0.8 + 0.2 * uv.y);
    gl_FragColor = vec4(mix(ground, body, shape), 1.0);
}
`;

const auroraVeil = `
uniform float u_time;
uniform vec2 u_resolution;
uniform vec3 u_sky;
uniform vec3 u_glowA;
uniform vec3 u_glowB;
uniform float u_intensity;

float band(vec2 p, float t, float k) {
    float y = p.y - 0.15 * sin(p.x * 2.0 + t * k) - 0.06 * sin(p.x * 5.3 - t * 0.7 * k);
    return exp(-y * y * 40.0);
}

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

void main() {
    vec2 uv = gl_FragCoord.xy / u_resolution;
    float aspect = u_resolution.x / u_resolution.y;
    vec2 p = vec2(uv.x * aspect, uv.y - 0.55);
    float t = u_time * 0.4;
    vec3 color = mix(u_sky * 0.45, u_sky, uv.y);
    float a = band(p, t, 1.0);
    float b = band(p + vec2(0.0, 0.14), t, 1.3);
    color += u_glowA * a * u_intensity * (0.65 + 0.35 * sin(p.x * 9.0 + t * 2.0));
    color += u_glowB * b * u_intensity * 0.7;
    vec2 cell = floor(gl_FragCoord.xy / 3.0);
    float star = step(0.997, hash(cell)) * (0.5 + 0.5 * sin(t * 3.0 + hash(cell + 1.0) * 6.28)) * uv.y;
    color += vec3(star) * 0.8;
    gl_FragColor = vec4(color, 1.0);
}
`;

const rippleGrid = `
uniform float u_time;
uniform vec2 u_resolution;
uniform vec2 u_pointer;
uniform float u_pointerDown;
uniform vec3 u_ink;
uniform vec3 u_paper;
uniform float u_density;

void main() {
    float side = min(u_resolution.x, u_resolution.y);
    vec2 uv = gl_FragCoord.xy / side;
    float t = u_time;
    vec2 focus = u_pointer.x < 0.0 ? vec2(0.5 + 0.3 * sin(t * 0.3), 0.5 + 0.2 * cos(t * 0.4)) : u_pointer;
    focus *= u_resolution / side;
    vec2 cell = fract(uv * u_density) - 0.5;
    vec2 center = (floor(uv * u_density) + 0.5) / u_density;
    float d = length(center - focus);
    float wave = sin(d * 18.0 - t * 3.0) * exp(-d * 2.5);
    float ring = u_pointerDown * 0.6;
    wave += sin((d - ring) * 40.0) * exp(-u_pointerDown * 2.0) * exp(-abs(d - ring) * 10.0);
    float radius = 0.2 + 0.14 * wave;
    float dotShape = smoothstep(radius, radius - 0.05, length(cell));
    gl_FragColor = vec4(mix(u_paper, u_ink * (0.75 + 0.25 * wave), dotShape), 1.0);
}
`;

export const builtins = {
    'sculpt-forms': {
        frag: sculptForms,
        presets: {
            clay: {base: [0.86, 0.52, 0.36], light: [1.0, 0.93, 0.82], shadow: [0.16, 0.09, 0.08], softness: 0.12},
        },
    },
    'aurora-veil': {
        frag: auroraVeil,
        presets: {
            dawn: {sky: [0.36, 0.22, 0.45], glowA: [1.0, 0.46, 0.52], glowB: [1.0, 0.78, 0.35], intensity: 0.9},
            night: {sky: [0.04, 0.07, 0.2], glowA: [0.2, 0.95, 0.55], glowB: [0.55, 0.3, 0.95], intensity: 1.0},
        },
    },
    'ripple-grid': {
        frag: rippleGrid,
        presets: {
            mint: {ink: [0.2, 0.75, 0.6], paper: [0.93, 0.97, 0.95], density: 18},
        },
    },
};

// The shader the probe times every imported shader against.
export const reference = {frag: sculptForms, settings: builtins['sculpt-forms'].presets.clay};
