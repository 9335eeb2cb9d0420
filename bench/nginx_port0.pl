#!/usr/bin/perl
# Runs nginx on loopback ports the kernel chose, with no moment where another program can take
# them: nginx cannot listen on port 0 itself, so this binds one listening socket on
# 127.0.0.1:0 for each @PORT1@, @PORT2@, ... in TEMPLATE, writes PREFIX/nginx.conf with the
# ports filled in, then PREFIX/ports (one port a line, in placeholder order; it appears
# complete, and connections queue from then on) and execs nginx, which adopts the sockets
# through the NGINX variable as on a binary upgrade. Stop it with SIGTERM to this process.
#   bench/nginx_port0.pl TEMPLATE PREFIX
# The template must leave nginx's master process on: nginx 1.22 crashes adopting sockets in
# single-process mode. Run by root, the worker runs as root too (as nobody it could not read
# the caller's private temporary folders).
use strict;
use warnings;
use Fcntl qw(F_GETFD F_SETFD FD_CLOEXEC);
use Socket qw(PF_INET SOCK_STREAM SOMAXCONN inet_aton pack_sockaddr_in unpack_sockaddr_in);

@ARGV == 2 or die "usage: $0 TEMPLATE PREFIX\n";
my ($template, $prefix) = @ARGV;
open(my $in, '<', $template) or die "nginx_port0: cannot read $template: $!\n";
my $config = do { local $/; <$in> };
close $in;
die "nginx_port0: $template turns nginx's master process off\n"
    if $config =~ /master_process\s+off/;
$config = "user root;\n$config" if $> == 0 && $config !~ /^\s*user\s/m;
my %numbers = map { $_ => 1 } $config =~ /\@PORT(\d+)\@/g;
my @numbers = sort { $a <=> $b } keys %numbers;
die "nginx_port0: $template has no \@PORT1\@\n" unless @numbers;

my (@sockets, %ports);
for my $number (@numbers) {
    socket(my $socket, PF_INET, SOCK_STREAM, 0) or die "nginx_port0: socket: $!\n";
    bind($socket, pack_sockaddr_in(0, inet_aton('127.0.0.1')))
        or die "nginx_port0: cannot bind 127.0.0.1:0: $!\n";
    listen($socket, SOMAXCONN) or die "nginx_port0: cannot listen: $!\n";
    # Perl marks its sockets close-on-exec; nginx must inherit these.
    fcntl($socket, F_SETFD, fcntl($socket, F_GETFD, 0) & ~FD_CLOEXEC)
        or die "nginx_port0: fcntl: $!\n";
    ($ports{$number}) = unpack_sockaddr_in(getsockname($socket));
    push @sockets, $socket;
}
$config =~ s/\@PORT(\d+)\@/$ports{$1}/g;

sub write_file {
    my ($path, $text) = @_;
    open(my $out, '>', "$path.tmp") or die "nginx_port0: cannot write $path.tmp: $!\n";
    print $out $text;
    close $out or die "nginx_port0: cannot write $path.tmp: $!\n";
    rename("$path.tmp", $path) or die "nginx_port0: cannot rename $path.tmp: $!\n";
}
write_file("$prefix/nginx.conf", $config);
write_file("$prefix/ports", join('', map { "$ports{$_}\n" } @numbers));

$ENV{NGINX} = join('', map { fileno($_) . ';' } @sockets);
exec('nginx', '-p', "$prefix/", '-e', "$prefix/error.log", '-c', "$prefix/nginx.conf")
    or die "nginx_port0: cannot run nginx: $!\n";
