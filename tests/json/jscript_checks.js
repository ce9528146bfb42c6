// Checks of the library script on an ECMAScript 3 engine (JScript 5.8), run by
// jscript_check.sh after the library script and before jscript_replay.js.
// Written for ES3 itself: no JSON, no Array.prototype methods beyond push and
// join, no string indexing.

var checkCount = 0;
var failureCount = 0;

function report(line) {
	WScript.Echo(line);
}

function fail(what, got, expected) {
	failureCount += 1;
	report('FAIL ' + what + '\n  got      ' + got + '\n  expected ' + expected);
}

// The value of an expression that uses globals only, as text: "throws <name>"
// when it throws.
function evaluate(text) {
	try {
		return String(eval(text));
	} catch (error) {
		return 'throws ' + error.name;
	}
}

function expectRows(rows) {
	var k;
	var got;
	for (k = 0; k < rows.length; k += 1) {
		checkCount += 1;
		got = evaluate(rows[k][0]);
		if (got !== rows[k][1]) {
			fail(rows[k][0], got, rows[k][1]);
		}
	}
}

function forInNames(value) {
	var names = [];
	var name;
	for (name in value) {
		names.push(name);
	}
	return names.join(',');
}

// The engine is the one meant: no JSON of its own, no Array.prototype.map.
expectRows([
	['typeof [].map + typeof Array.isArray + typeof Object.keys + typeof "".trim', 'undefinedundefinedundefinedundefined'],
	['/native code/.test(String(JSON.stringify) + String(JSON.parse))', 'false']
]);

// stringify: values, replacers and spaces.
expectRows([
	['JSON.stringify(null) + JSON.stringify(true) + JSON.stringify(false)', 'nulltruefalse'],
	['JSON.stringify([0, -0, 1.5, -2, 0.25, 100, 123456789])', '[0,0,1.5,-2,0.25,100,123456789]'],
	['JSON.stringify([1e21, -1e-7, 2.5e-7, 1e300, 1.5e-5, 1e-6, 1234567890123000, 1e20, 5e-300])', '[1e+21,-1e-7,2.5e-7,1e+300,0.000015,0.000001,1234567890123000,100000000000000000000,5e-300]'],
	['JSON.stringify([NaN, Infinity, -Infinity])', '[null,null,null]'],
	['typeof JSON.stringify(void 0) + typeof JSON.stringify(function () {})', 'undefinedundefined'],
	['JSON.stringify("")', '""'],
	['JSON.stringify("a\\"b\\\\c/")', '"a\\"b\\\\c/"'],
	['JSON.stringify("\\u0000\\u0001\\u001f\\b\\f\\n\\r\\t\\u000b\\u007f")', '"\\u0000\\u0001\\u001f\\b\\f\\n\\r\\t\\u000b\u007f"'],
	['JSON.stringify("\\u00e9\\u4e2d\\u2028\\u2029")', '"\u00e9\u4e2d\\u2028\\u2029"'],
	['JSON.stringify([[], {}, [[]], [1, [2, [3, {}]]]])', '[[],{},[[]],[1,[2,[3,{}]]]]'],
	['JSON.stringify([void 0, function () {}, null])', '[null,null,null]'],
	['JSON.stringify({a: 1, b: [true, null], c: {d: "x"}})', '{"a":1,"b":[true,null],"c":{"d":"x"}}'],
	['JSON.stringify({u: void 0, f: function () {}, n: null})', '{"n":null}'],
	['JSON.stringify({"": 1, "a b": 2, "\\"": 3, "\\n": 4})', '{"":1,"a b":2,"\\"":3,"\\n":4}'],
	['JSON.stringify(new String("s")) + JSON.stringify(new Number(3)) + JSON.stringify(new Boolean(false))', '"s"3false'],
	['JSON.stringify({toJSON: function (k) { return "key=" + k; }})', '"key="'],
	['JSON.stringify({a: {toJSON: function (k) { return [k]; }}})', '{"a":["a"]}'],
	['(function () { function F() {} F.prototype = {inherited: 1}; return JSON.stringify(new F()); })()', '{}'],
	['JSON.stringify({a: [1, {b: 2}], c: []}, null, 2)', '{\n  "a": [\n    1,\n    {\n      "b": 2\n    }\n  ],\n  "c": []\n}'],
	['JSON.stringify([1, [2]], null, "\\t")', '[\n\t1,\n\t[\n\t\t2\n\t]\n]'],
	['JSON.stringify([1], null, "abcdefghijklmn")', '[\nabcdefghij1\n]'],
	['JSON.stringify([1], null, 20) === JSON.stringify([1], null, 10)', 'true'],
	['JSON.stringify({a: 1}, null, 3.7) + JSON.stringify({a: 1}, null, -1) + JSON.stringify({a: 1}, null, "")', '{\n   "a": 1\n}{"a":1}{"a":1}'],
	['JSON.stringify({a: 1}, null, new Number(2)) + JSON.stringify({a: 1}, null, new String("--"))', '{\n  "a": 1\n}{\n--"a": 1\n}'],
	['JSON.stringify({a: 1, b: [2]}, function (k, v) { return typeof v === "number" ? v * 2 : v; })', '{"a":2,"b":[4]}'],
	['JSON.stringify({a: 1, b: 2}, function (k, v) { return k === "a" ? void 0 : v; })', '{"b":2}'],
	['JSON.stringify({a: 1, b: 2, c: 3}, ["c", "a", "c", 1])', '{"c":3,"a":1}'],
	['JSON.stringify({a: 1, 2: 3}, [new String("a"), new Number(2), {}, null])', '{"a":1,"2":3}'],
	['JSON.stringify({a: 1}, "not a replacer")', '{"a":1}'],
	['(function () { var a = []; a.push(a); return JSON.stringify(a); })()', 'throws TypeError'],
	['(function () { var o = {x: 1}; return JSON.stringify([o, {a: o, b: o}]); })()', '[{"x":1},{"a":{"x":1},"b":{"x":1}}]']
]);

// The fallbacks of toJSON: dates in UTC without milliseconds, wrapped values plain.
expectRows([
	['new Date(Date.UTC(2020, 0, 2, 3, 4, 5, 678)).toJSON()', '2020-01-02T03:04:05Z'],
	['JSON.stringify({d: new Date(Date.UTC(1999, 11, 31, 23, 59, 9))})', '{"d":"1999-12-31T23:59:09Z"}'],
	['JSON.stringify(new Date(NaN))', 'null'],
	['typeof "abc".toJSON() + typeof (5).toJSON() + typeof true.toJSON()', 'stringnumberboolean']
]);

// parse: round trips, errors and the reviver.
expectRows([
	['JSON.stringify(JSON.parse("{\\"a\\":[1,2,{\\"b\\":null}],\\"c\\":\\"x\\"}"))', '{"a":[1,2,{"b":null}],"c":"x"}'],
	['JSON.stringify(JSON.parse(" \\t\\r\\n[ 1 , 2 ]\\n"))', '[1,2]'],
	['JSON.stringify(JSON.parse("[[],{}]"))', '[[],{}]'],
	['JSON.parse("\\"\\\\u0041\\\\u4e2d\\\\n\\\\/\\\\\\\\\\\\\\"\\\\b\\\\f\\\\r\\\\t\\"") === "A\\u4e2d\\n/\\\\\\"\\b\\f\\r\\t"', 'true'],
	['JSON.parse("-0.5e+3") + "," + JSON.parse("1E2") + "," + JSON.parse("0.25")', '-500,100,0.25'],
	['JSON.parse("true") + "," + JSON.parse("false") + "," + JSON.parse("null")', 'true,false,null'],
	['JSON.stringify(JSON.parse("{\\"a\\":1,\\"a\\":2}"))', '{"a":2}'],
	['JSON.stringify(JSON.parse("{\\"\\":\\"empty name\\"}"))', '{"":"empty name"}'],
	['(function () { var o = JSON.parse("{\\"__proto__\\":1}"); return Object.prototype.hasOwnProperty.call(o, "__proto__") + "," + o.__proto__; })()', 'true,1'],
	['JSON.parse("[1,2,3]").length + JSON.parse("[[1],[2,3]]")[1].length', '5'],
	['JSON.parse("")', 'throws SyntaxError'],
	['JSON.parse("01")', 'throws SyntaxError'],
	['JSON.parse("1.")', 'throws SyntaxError'],
	['JSON.parse("[1,]")', 'throws SyntaxError'],
	['JSON.parse("[,1]")', 'throws SyntaxError'],
	['JSON.parse("{\\"a\\":1,}")', 'throws SyntaxError'],
	['JSON.parse("{\'a\':1}")', 'throws SyntaxError'],
	['JSON.parse("{a:1}")', 'throws SyntaxError'],
	['JSON.parse("\\"a\\tb\\"")', 'throws SyntaxError'],
	['JSON.parse("\\"\\\\x41\\"")', 'throws SyntaxError'],
	['JSON.parse("\\"\\\\u00G1\\"")', 'throws SyntaxError'],
	['JSON.parse("\\"\\\\v\\"")', 'throws SyntaxError'],
	['JSON.parse("\\u000b1")', 'throws SyntaxError'],
	['JSON.parse("undefined")', 'throws SyntaxError'],
	['JSON.parse("[1] x")', 'throws SyntaxError'],
	['JSON.parse("\\"abc")', 'throws SyntaxError'],
	['JSON.parse("0x10")', 'throws SyntaxError'],
	['JSON.stringify(JSON.parse("{\\"a\\":1,\\"b\\":[1,{\\"c\\":2}]}", function (k, v) { return typeof v === "number" ? v + 1 : v; }))', '{"a":2,"b":[2,{"c":3}]}'],
	['JSON.stringify(JSON.parse("{\\"a\\":1,\\"b\\":[1,2]}", function (k, v) { return k === "a" ? void 0 : v; }))', '{"b":[1,2]}'],
	['(function () { var seen = []; JSON.parse("{\\"a\\":1,\\"b\\":[2,{\\"c\\":3}]}", function (k, v) { seen.push(k); return v; }); return seen.join(","); })()', 'a,0,c,1,b,']
]);

// for..in, get__count and the prototype methods.
expectRows([
	['forInNames([5])', '0,toJSONString,parseJSON'],
	['forInNames({a: 1, b: 2})', 'a,b,toJSONString,parseJSON'],
	['forInNames({})', 'toJSONString,parseJSON'],
	['get__count({a: 1, b: 2, c: 3}) + "," + get__count([1, 2]) + "," + get__count([]) + "," + get__count(null)', '3,2,0,-2'],
	['({a: [1, "x"]}).toJSONString() + ({a: 1, b: 2}).toJSONString(["b"])', '{"a":[1,"x"]}{"b":2}'],
	['"[1,2]".parseJSON()[1]', '2'],
	// Own members named like Object.prototype's are written whether or not
	// for..in yields them.
	['(function () { var o = JSON.parse(JSON.stringify({toString: 1, valueOf: 2, a: 3})); return o.toString + "," + o.valueOf + "," + o.a; })()', '1,2,3']
]);

// The array test JsonObject sends: arrays on this engine have no map.
expectRows([
	['(function (P) { return !(Object.prototype.toString.call(P)==\'[object Array]\'||P.map); })([])', 'false'],
	['(function (P) { return !(Object.prototype.toString.call(P)==\'[object Array]\'||P.map); })({})', 'true'],
	['(function (P) { return !(Object.prototype.toString.call(P)==\'[object Array]\'||P.map); })({map: 1})', 'false'],
	['(function (P) { return !(Object.prototype.toString.call(P)==\'[object Array]\'||P.map); })({map: 0})', 'true'],
	['(function (P) { return !(Object.prototype.toString.call(P)==\'[object Array]\'||P.map); })(null)', 'throws TypeError']
]);
