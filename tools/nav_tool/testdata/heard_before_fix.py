#!/usr/bin/env python3
# Writes heard_before_fix.log (python3 heard_before_fix.py > heard_before_fix.log):
# 101 s of receiver bytes on 2020-07-11 from 12:00:00 UTC. A GPS that has no
# fix for its first 5 s (void RMC, which set the log's clock) and then one a
# second at rest; a target lying still about 140 m away reporting every 10 s
# from 12:00:00, 5 s before the own fix (course and heading not available);
# a target under way east at 5 kn reporting every 10 s from 12:00:10.
import sys
def cs(body):
    c=0
    for ch in body: c^=ord(ch)
    return "%02X"%c
def arm(bits):
    bits += '0'*((-len(bits))%6)
    out=''
    for i in range(0,len(bits),6):
        v=int(bits[i:i+6],2)
        out+=chr(v+48 if v<40 else v+56)
    return out
def u(v,n): return format(v & ((1<<n)-1),'0%db'%n)
def pos_report(mmsi, lat, lon, sog10, cog10, hdg, rot=-128):
    b = u(1,6)+u(0,2)+u(mmsi,30)+u(0,4)+u(rot,8)+u(sog10,10)+u(1,1)
    b += u(round(lon*600000),28)+u(round(lat*600000),27)+u(cog10,12)+u(hdg,9)+u(60,6)+u(0,2)+u(0,3)+u(0,1)+u(0,19)
    assert len(b)==168
    body="AIVDM,1,1,,A,%s,0"%arm(b)
    return "!%s*%s"%(body,cs(body))
def nmea_deg(v, lat):
    a=abs(v); d=int(a); m=(a-d)*60
    if lat: return "%02d%07.4f,%s"%(d,m,'N' if v>=0 else 'S')
    return "%03d%07.4f,%s"%(d,m,'E' if v>=0 else 'W')
def rmc(t, fix, lat, lon):
    hh=12; mm=t//60; ss=t%60
    tm="%02d%02d%02d.00"%(hh,mm,ss)
    if fix:
        body="GPRMC,%s,A,%s,%s,0.0,0.0,110720,,,A"%(tm,nmea_deg(lat,True),nmea_deg(lon,False))
    else:
        body="GPRMC,%s,V,,,,,,,110720,,,N"%tm
    return "$%s*%s"%(body,cs(body))
OWN=(38.9750,-76.4830)
REST=(38.9760,-76.4840)   # about 140 m north-west of the own ship
lines=[]
for t in range(0,101):
    lines.append(rmc(t, t>=5, *OWN))
    if t%10==0:
        lines.append(pos_report(366200001, REST[0], REST[1], 0, 3600, 511))
    if t>=10 and t%10==0:
        # under way east at 5 kn: 25.7 m in 10 s
        k=(t-10)//10
        lon=-76.4800 + k*25.7/86530
        lines.append(pos_report(366200002, 38.9740, lon, 50, 900, 90, 0))
sys.stdout.write("\r\n".join(lines)+"\r\n")
