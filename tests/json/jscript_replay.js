// Replays the texts that JsonObject gave its engines in the tests (the lines
// transcript.push([engine, method, text, type, value]) that precede this
// file) and compares each answer with the one recorded. Runs at global level,
// as the engine runs them; each recorded engine keeps its own document `da`.

var documents = {};
var replayIndex;
var replayEntry;
var replayValue;
var replayThrew;

function sameAnswer(type, expected, threw, value) {
	if (type === 'error') {
		return threw;
	}
	if (threw) {
		return false;
	}
	switch (type) {
	case 'undefined':
		return typeof value === 'undefined';
	case 'null':
		return value === null;
	case 'boolean':
		return value === expected;
	case 'number':
		// Wine's JScript reads and writes numbers to 15 digits only.
		return typeof value === 'number' && (value === expected ||
			(value !== value && expected !== expected) ||
			Math.abs(value - expected) <= 1e-14 * Math.max(Math.abs(value), Math.abs(expected)));
	case 'string':
		// The engine hands an object back as its text.
		if (value !== null && typeof value === 'object') {
			value = String(value);
		}
		return value === expected;
	default:
		return value !== null && (typeof value === 'object' || typeof value === 'function');
	}
}

function describe(threw, value) {
	return threw ? 'an error' : typeof value + ' ' + String(value);
}

for (replayIndex = 0; replayIndex < transcript.length; replayIndex += 1) {
	replayEntry = transcript[replayIndex];
	da = documents[replayEntry[0]];
	replayThrew = false;
	try {
		replayValue = eval(replayEntry[2]);
	} catch (replayError) {
		replayThrew = true;
	}
	documents[replayEntry[0]] = da;
	checkCount += 1;
	if (!sameAnswer(replayEntry[3], replayEntry[4], replayThrew, replayValue)) {
		fail('engine ' + replayEntry[0] + ' ' + replayEntry[1] + ': ' + replayEntry[2],
			describe(replayThrew, replayValue), replayEntry[3] + ' ' + replayEntry[4]);
	}
}

report('jscript check: ' + checkCount + ' checks, ' + failureCount + ' failed');
WScript.Quit(failureCount === 0 ? 0 : 1);
