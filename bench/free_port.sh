# Sourced by the benchmark scripts. nginx cannot report a port it chose itself: free_port prints
# a loopback port nobody answers on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}
