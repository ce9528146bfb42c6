-- wrk script: every request asks for one of the first COUNT links of a database made
-- by generate-links.py, chosen at random. The i-th link's alias is computed the way
-- the generator computes it (i times an odd constant, modulo 62^6, in six characters
-- of the alias alphabet), so no list of millions of aliases is held in memory.
-- Arguments: COUNT [SEED]. The same script drives nginx, so both see the same paths.
local alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
local space = 62 ^ 6
local stride = 387420489
local threadCount = 0

function setup(thread)
  threadCount = threadCount + 1
  thread:set("threadId", threadCount)
end

function init(args)
  count = tonumber(args[1]) or 10000
  math.randomseed((tonumber(args[2]) or 20261212) + threadId)
  letters = {}
  for i = 1, 62 do letters[i] = alphabet:sub(i, i) end
end

local function aliasOf(index)
  local value = (index * stride) % space
  local out = {}
  for position = 6, 1, -1 do
    local digit = value % 62
    out[position] = letters[digit + 1]
    value = (value - digit) / 62
  end
  return table.concat(out)
end

function request()
  return wrk.format("GET", "/" .. aliasOf(math.random(0, count - 1)))
end
