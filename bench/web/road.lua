-- wrk script of bench/web/road.sh: each thread keeps to one session (its
-- cookies come in QUELLON_BENCH_COOKIES, separated by "|").
local next_id = 0

function setup(thread)
    next_id = next_id + 1
    thread:set("id", next_id)
end

function init(args)
    local jars = {}
    for jar in string.gmatch(os.getenv("QUELLON_BENCH_COOKIES") or "", "[^|]+") do
        table.insert(jars, jar)
    end
    cookie = #jars > 0 and jars[((id - 1) % #jars) + 1] or nil
    method = os.getenv("QUELLON_BENCH_METHOD") or "GET"
    body = os.getenv("QUELLON_BENCH_BODY")
    path = os.getenv("QUELLON_BENCH_PATH") or "/"
end

function request()
    local headers = {}
    if cookie then headers["Cookie"] = cookie end
    if method == "POST" then
        headers["Content-Type"] = "application/x-www-form-urlencoded"
        return wrk.format("POST", path, headers, body)
    end
    return wrk.format("GET", path, headers)
end
